// The picture loader alone: which file a path names, which files are read at
// all, and what comes of broken, truncated, lying, special or very large ones:
// no picture (or whatever part is readable), never a crash, never a hang, and
// memory within bounds.
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/Pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <vector>

using fixtures::Scratch;
using fixtures::StatusKilobytes;
using fixtures::StderrLines;
using toolkit::Picture;

namespace {

QImage Pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 8));
    return image;
}

QByteArray Encoded(const char* format)
{
    return fixtures::Encoded(Pattern(64, 48), format, -1);
}

QByteArray Png(QRgb colour)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    return fixtures::Encoded(image, "PNG", -1);
}

// A 2 x 2 GIF (Qt reads GIF but does not write it).
QByteArray Gif()
{
    static const unsigned char bytes[] = {'G', 'I',  'F', '8', '9', 'a',  2,    0,    2,    0,    0x80, 0,
                                          0,   0xff, 0,   0,   0,   0,    0xff, 0x2c, 0,    0,    0,    0,
                                          2,   0,    2,   0,   0,   0x02, 0x03, 0x44, 0x34, 0x05, 0x00, 0x3b};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

quint32 Crc(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray BigEndian(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A PNG whose header claims width x height but whose data is a few bytes.
QByteArray HugePng(quint32 width, quint32 height)
{
    QByteArray ihdr = "IHDR" + BigEndian(width) + BigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += BigEndian(13) + ihdr + BigEndian(Crc(ihdr));
    const QByteArray idat = "IDAT" + QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    png += BigEndian(8) + idat + BigEndian(Crc(idat));
    return png;
}

// A GIF: a screen, and a first frame placed on it that holds one pixel's data.
QByteArray GifFrame(QSize screen, QPoint at, QSize frame)
{
    const auto word = [](int v) { return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff); };
    QByteArray gif = "GIF89a" + word(screen.width()) + word(screen.height());
    gif += QByteArray("\x80\0\0"
                      "\0\0\0\xff\xff\xff",
                      9);
    gif += "\x2c" + word(at.x()) + word(at.y()) + word(frame.width()) + word(frame.height()) + QByteArray(1, '\0');
    gif += QByteArray("\x02\x02\x44\x01\0;", 6);
    return gif;
}

// A GIF whose screen is width x height, holding one pixel.
QByteArray GifScreen(quint16 width, quint16 height)
{
    return GifFrame(QSize(width, height), {}, QSize(1, 1));
}

// A BMP whose header claims width x height, 24 bits, with no pixels.
QByteArray HugeBmp(qint32 width, qint32 height)
{
    QByteArray bmp(54, '\0');
    auto put = [&](int at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            bmp[at + k] = char(v >> (8 * k));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 54);
    put(10, 54);
    put(14, 40);
    put(18, quint32(width));
    put(22, quint32(height));
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Every way the program loads a picture: whole, as a thumbnail, and for the
// profile (drawn small, shown whole from its bytes).
struct Loaded {
    Picture whole, thumb, view;
    QPixmap natural;
};
Loaded LoadEveryWay(const std::string& path)
{
    Loaded loaded{toolkit::LoadPicture(path),
                  toolkit::LoadPicture(path, QSize(79, 75)),
                  toolkit::LoadPictureKeepingBytes(path, QSize(223, 223)),
                  {}};
    loaded.natural = loaded.view.NaturalPixels();
    return loaded;
}

QString CannotShow(const QString& path, const QString& why)
{
    return QString("velora: cannot show picture \"%1\": %2").arg(path, why);
}

const QRgb Colours[] = {qRgb(250, 10, 10), qRgb(10, 250, 10), qRgb(10, 10, 250), qRgb(250, 250, 10)};

// A GIF of one colour as its encoder would write it with no compression at
// all (a clear code after every two pixels keeps the codes three bits wide):
// Qt reads GIF but does not write it.
QByteArray PlainGif(int width, int height, QRgb colour)
{
    const auto word = [](int v) { return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff); };
    QByteArray gif = "GIF89a" + word(width) + word(height) + QByteArray("\x81\0\0", 3);
    gif += QByteArray(3, '\0') + char(qRed(colour)) + char(qGreen(colour)) + char(qBlue(colour)) + QByteArray(6, '\0');
    gif += "\x2c" + word(0) + word(0) + word(width) + word(height) + QByteArray(1, '\0') + char(2);
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 code) {
        bits |= code << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            codes += char(bits & 0xff);
    };
    for (int k = 0; k < width * height; ++k) {
        if (k % 2 == 0)
            put(4);  // clear
        put(1);      // the colour's index
    }
    put(5);  // end
    if (count > 0)
        codes += char(bits & 0xff);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size()) + block;
    }
    return gif + QByteArray("\0;", 2);
}

// A BMP as Windows programs write those Qt does not: `header` is 40 bytes
// (BITMAPINFOHEADER) or 108 (BITMAPV4HEADER, with masks and an alpha mask).
QByteArray Bmp(int width, int height, int bits, quint32 compression, int header, const QByteArray& palette,
               const QByteArray& pixels)
{
    QByteArray bmp(14 + header, '\0');
    const auto put = [&](int at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            bmp[at + k] = char(v >> (8 * k));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(10, quint32(bmp.size() + palette.size()));
    put(14, quint32(header));
    put(18, quint32(width));
    put(22, quint32(height));
    bmp[26] = 1;
    bmp[28] = char(bits);
    put(30, compression);
    put(46, quint32(palette.size() / 4));
    if (header >= 108) {
        put(54, 0x00ff0000u), put(58, 0x0000ff00u), put(62, 0x000000ffu), put(66, 0xff000000u);
        put(70, 0x73524742u);  // "sRGB"
    }
    bmp += palette + pixels;
    put(2, quint32(bmp.size()));
    return bmp;
}

// 32 bits a pixel with an alpha channel, opaque.
QByteArray BmpWithAlpha(int width, int height, QRgb colour)
{
    QByteArray pixels;
    for (int k = 0; k < width * height; ++k)
        pixels += QByteArray(1, char(qBlue(colour))) + char(qGreen(colour)) + char(qRed(colour)) + char(0xff);
    return Bmp(width, height, 32, 3, 108, {}, pixels);
}

// RLE8 that ends at once: every pixel is skipped, and so the palette's first colour.
QByteArray BmpSkippingEveryPixel(int width, int height, QRgb colour)
{
    const QByteArray palette = QByteArray(1, char(qBlue(colour))) + char(qGreen(colour)) + char(qRed(colour)) + '\0';
    return Bmp(width, height, 8, 1, 40, palette, QByteArray("\0\1", 2));
}

// A picture of one colour in every format and kind the loader reads, 64 x 64.
std::vector<std::pair<QByteArray, QByteArray>> PlainPictures(QRgb colour)
{
    QImage rgb(64, 64, QImage::Format_RGB32);
    rgb.fill(colour);
    QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
    const auto progressive = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(rgb);
        return bytes;
    };
    return {{"bmp 24-bit", fixtures::Encoded(rgb, "BMP", -1)},
            {"bmp 8-bit", fixtures::Encoded(indexed, "BMP", -1)},
            {"bmp 32-bit with alpha", BmpWithAlpha(64, 64, colour)},
            {"bmp rle8 skipping every pixel", BmpSkippingEveryPixel(64, 64, colour)},
            {"jpeg", fixtures::Encoded(rgb, "JPEG", 90)},
            {"jpeg progressive", progressive()},
            {"png", fixtures::Encoded(rgb, "PNG", -1)},
            {"png 8-bit", fixtures::Encoded(indexed, "PNG", -1)},
            {"tiff", fixtures::Encoded(rgb, "TIFF", -1)},
            {"webp", fixtures::Encoded(rgb, "WEBP", 90)},
            {"webp lossless", fixtures::Encoded(rgb, "WEBP", 100)},
            {"gif", PlainGif(64, 64, colour)}};
}

}  // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    // Pictures are kept as BMP, GIF, ICO, JPEG, PNG, TGA, TIFF or WebP; other
    // files are no picture, whatever reader Qt has installed for them.
    void formats_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        for (const char* format : {"bmp", "ico", "jpeg", "png", "tiff", "webp"})
            QTest::newRow(format) << Encoded(format) << true;
        QTest::newRow("gif") << Gif() << true;
        for (const char* format : {"xpm", "ppm", "xbm"})
            QTest::newRow(format) << Encoded(format) << false;
    }
    void formats()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        QVERIFY(!bytes.isEmpty());
        Scratch scratch;
        scratch.Write("face.png", bytes);  // the name's suffix does not decide
        const Loaded loaded = LoadEveryWay("face.png");
        QCOMPARE(!loaded.whole.isNull(), shown);
        QCOMPARE(!loaded.thumb.isNull(), shown);
        QCOMPARE(!loaded.view.isNull(), shown);
        QCOMPARE(!loaded.natural.isNull(), shown);
    }

    // A JPEG whose EXIF data says it was taken turned (orientation 6: turn it
    // 90 degrees clockwise to see it) is shown upright: whole, as a thumbnail,
    // in the profile and whole again from the profile's bytes.
    void exifOrientationIsRespected()
    {
        QImage landscape(40, 20, QImage::Format_RGB32);
        landscape.fill(Qt::blue);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                landscape.setPixel(x, y, qRgb(255, 0, 0));  // the left half red
        QByteArray jpeg = fixtures::Encoded(landscape, "JPEG", 95);
        const QByteArray ifd = QByteArray("II*\0\x08\0\0\0\x01\0", 10) +
                               QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) + QByteArray(4, '\0');
        const QByteArray exif = QByteArray("Exif\0\0", 6) + ifd;
        const QByteArray app1 = QByteArray("\xff\xe1", 2) + char((exif.size() + 2) >> 8) + char(exif.size() + 2) + exif;
        jpeg.insert(2, app1);  // right after the start-of-image marker

        Scratch scratch;
        scratch.Write("turned.jpg", jpeg);
        const auto redOnTop = [](const QImage& image) {
            const int x = image.width() / 2;
            return qRed(image.pixel(x, image.height() / 8)) > 200 && qBlue(image.pixel(x, image.height() / 8)) < 60 &&
                   qBlue(image.pixel(x, image.height() * 7 / 8)) > 200 &&
                   qRed(image.pixel(x, image.height() * 7 / 8)) < 60;
        };
        const Loaded loaded = LoadEveryWay("turned.jpg");
        QCOMPARE(loaded.whole.Pixels().size(), QSize(20, 40));
        QCOMPARE(loaded.whole.size(), QSize(20, 40));
        QVERIFY(redOnTop(loaded.whole.toImage()));
        const QImage thumb = toolkit::LoadPicture("turned.jpg", QSize(10, 20)).toImage();
        QVERIFY(!thumb.isNull());
        QVERIFY(qRed(thumb.pixel(thumb.width() / 2, 1)) > 200);
        const Picture view = toolkit::LoadPictureKeepingBytes("turned.jpg", QSize(12, 30));
        QCOMPARE(view.Pixels().size(), QSize(12, 30));  // the size asked for, after the turn
        QCOMPARE(view.size(), QSize(20, 40));
        QVERIFY(redOnTop(view.toImage()));
        QCOMPARE(loaded.natural.size(), QSize(20, 40));
        QVERIFY(redOnTop(loaded.natural.toImage()));
    }

    // The pictures decoded ahead are those LoadPicture gives, slot by slot,
    // whatever is taken, in whichever order, or left untaken.
    void queueGivesWhatLoadPictureGives()
    {
        Scratch scratch;
        scratch.Write("a.png", Encoded("png"));
        scratch.Write("b.jpg", Encoded("jpeg"));
        scratch.Write("broken.png", "not a picture");
        const std::vector<std::string> paths = {"a.png", "", "broken.png", "b.jpg", "missing.png", "a.png"};
        const QSize size(20, 15);
        auto same = [&](const Picture& got, const std::string& path) {
            const Picture want = toolkit::LoadPicture(path, size);
            return got.isNull() == want.isNull() && got.toImage() == want.toImage() && got.size() == want.size();
        };
        {
            toolkit::PictureQueue queue(paths, size);
            for (std::size_t k : {3, 0, 2, 1, 4, 5})
                QVERIFY2(same(queue.Take(k, paths[k]), paths[k]), paths[k].c_str());
        }
        {
            toolkit::PictureQueue queue(paths, size);
            QVERIFY(same(queue.Take(0, "b.jpg"), "b.jpg"));  // the page moved: another path for the slot
            QVERIFY(same(queue.Take(9, "a.png"), "a.png"));  // past the paths given
            QVERIFY(same(queue.Take(3, "b.jpg"), "b.jpg"));
            QVERIFY(same(queue.Take(3, "b.jpg"), "b.jpg"));  // taken twice
        }
        for (int k = 0; k < 50; ++k)
            toolkit::PictureQueue(paths, size);  // left as soon as made: waits for its decodes, none runs on
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const std::pair<const char*, QByteArray> formats[] = {
            {"bmp", Encoded("BMP")}, {"jpeg", Encoded("JPEG")}, {"png", Encoded("PNG")}, {"gif", Gif()}};
        std::mt19937 random(12345);
        for (const auto& [name, good] : formats) {
            QTest::addRow("%s whole", name) << good;
            for (int cut : {1, 8, 20, int(good.size() / 2), int(good.size() - 1)})
                QTest::addRow("%s cut at %d", name, cut) << good.left(cut);
            for (int round = 0; round < 8; ++round) {
                QByteArray flipped = good;
                for (int k = 0; k < 4; ++k)
                    flipped[int(random() % flipped.size())] ^= char(1u << (random() % 8));
                QTest::addRow("%s bit flips %d", name, round) << flipped;
            }
        }
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("text") << QByteArray("<名鑑/>");
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, bytes);
        Scratch scratch;
        scratch.Write("p", bytes);
        const Loaded loaded = LoadEveryWay("p");
        QVERIFY(loaded.whole.isNull() || !loaded.whole.Pixels().size().isEmpty());
        QVERIFY(loaded.thumb.isNull() || loaded.thumb.Pixels().size() == QSize(79, 75));
        QVERIFY(loaded.view.isNull() || loaded.view.Pixels().size() == QSize(223, 223));
        QVERIFY(loaded.natural.isNull() || loaded.natural.size() == loaded.view.size());
    }

    // A file cut short (a broken copy) never shows what memory held before:
    // the last picture decoded was another character's. Each way of loading
    // decodes a magenta picture first, then the cut green one.
    void truncatedShowsNoEarlierPixels_data()
    {
        QTest::addColumn<QByteArray>("cut");
        const auto magenta = PlainPictures(qRgb(255, 0, 255));
        const auto green = PlainPictures(qRgb(0, 200, 0));
        for (std::size_t k = 0; k < green.size(); ++k) {
            const QByteArray& whole = green[k].second;
            QVERIFY(!whole.isEmpty() && !magenta[k].second.isEmpty());
            QTest::addRow("%s whole", green[k].first.constData()) << whole;
            for (qsizetype cut : {qsizetype(100), qsizetype(2000), qsizetype(6000), whole.size() / 2, whole.size() - 8})
                if (cut > 0 && cut < whole.size())
                    QTest::addRow("%s cut to %d of %d", green[k].first.constData(), int(cut), int(whole.size()))
                        << whole.left(cut);
        }
    }
    void truncatedShowsNoEarlierPixels()
    {
        QFETCH(QByteArray, cut);
        Scratch scratch;
        const bool whole = QByteArray(QTest::currentDataTag()).endsWith("whole");
        for (const auto& [kind, bytes] : PlainPictures(qRgb(255, 0, 255)))
            scratch.Write("magenta " + QString(kind), bytes);
        scratch.Write("cut", cut);
        const auto magentaIn = [](const QImage& shown) {
            const QImage image = shown.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const QRgb p = image.pixel(x, y); qRed(p) > 150 && qBlue(p) > 150 && qGreen(p) < 100)
                        return true;
            return false;
        };
        const std::function<QImage(const std::string&)> ways[] = {
            [](const std::string& path) { return toolkit::LoadPicture(path).toImage(); },
            [](const std::string& path) { return toolkit::LoadPicture(path, QSize(79, 75)).toImage(); },
            [](const std::string& path) { return toolkit::LoadPictureKeepingBytes(path, QSize(64, 64)).toImage(); },
            [](const std::string& path) {
                return toolkit::LoadPictureKeepingBytes(path, QSize(32, 32)).NaturalPixels().toImage();
            },
        };
        StderrLines quiet;
        for (const auto& way : ways) {
            for (const QString& name : QDir(scratch.Dir()).entryList({"magenta *"})) {
                QVERIFY(magentaIn(way(name.toStdString())));
                toolkit::ForgetDecodedPictures();
                const QImage shown = way("cut");
                QVERIFY(!magentaIn(shown));
                QVERIFY(!whole || !shown.isNull());
                toolkit::ForgetDecodedPictures();
            }
        }
    }

    // A BMP cut short shows the rows it holds (stored from the bottom up) and
    // black where the rest would be, with a line that says so in each view.
    void truncatedBmpShowsWhatItHolds()
    {
        QImage green(64, 64, QImage::Format_RGB32);
        green.fill(qRgb(0, 200, 0));
        const QByteArray bmp = fixtures::Encoded(green, "BMP", -1);
        Scratch scratch;
        scratch.Write("cut.bmp", bmp.left(54 + 64 * 64 * 3 / 2));
        StderrLines lines;
        const Loaded loaded = LoadEveryWay("cut.bmp");
        for (const QImage& image : {loaded.whole.toImage(), loaded.view.toImage(), loaded.natural.toImage()}) {
            QVERIFY(!image.isNull());
            QCOMPARE(image.pixel(image.width() / 2, image.height() * 3 / 4), qRgb(0, 200, 0));
            QCOMPARE(image.pixel(image.width() / 2, image.height() / 8), qRgb(0, 0, 0));
        }
        const QString line = "velora: picture \"cut.bmp\": the file ends before its last rows: they are shown black";
        QCOMPARE(lines.Lines(), QStringList(4, line));
    }

    void lyingHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("png 30000 x 30000") << HugePng(30000, 30000);
        QTest::newRow("png 2^31 - 1 wide") << HugePng(0x7fffffff, 1);
        QTest::newRow("bmp 30000 x 30000") << HugeBmp(30000, 30000);
        QTest::newRow("bmp negative height") << HugeBmp(30000, -30000);
        // Within the pixel bound, and so tight that no picture can be in the file.
        QTest::newRow("gif screen 15000 x 15000") << GifScreen(15000, 15000);
        QTest::newRow("jpeg 16000 x 15000") << fixtures::JpegClaiming(16000, 15000);
        QTest::newRow("jpeg 65500 x 65500") << fixtures::JpegClaiming(65500, 65500);
        QTest::newRow("png 12000 x 12000") << HugePng(12000, 12000);
    }
    void lyingHeaders()
    {
        QFETCH(QByteArray, bytes);
        Scratch scratch;
        scratch.Write("p", bytes);
        const long before = PeakResidentKilobytes();
        const long addressSpace = StatusKilobytes("VmPeak:");
        const Loaded loaded = LoadEveryWay("p");
        QVERIFY(loaded.whole.isNull() && loaded.thumb.isNull() && loaded.view.isNull() && loaded.natural.isNull());
        QVERIFY2(PeakResidentKilobytes() - before < 300 * 1024, "a lying header must not allocate its claim");
        QVERIFY2(StatusKilobytes("VmPeak:") - addressSpace < 1024 * 1024, "nor reserve it");
    }

    // Paths written on Windows: backslashes separate folders, letter case does
    // not matter where the exact name finds nothing, and drives and network
    // shares are not on this machine. Each file is a picture of its own colour.
    void windowsPaths_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("path");  // "$" stands for the scratch directory
        QTest::addColumn<int>("shown");     // index in files, or -1
        QTest::addColumn<QString>("why");   // the stderr line's reason when none is shown
        const QString several = "more than one file has this name when letter case is ignored";
        QTest::newRow("backslashes separate folders")
            << QStringList{"pictures/Chara01.JPG"} << "pictures\\Chara01.JPG" << 0 << "";
        QTest::newRow("folder and file in another case")
            << QStringList{"pictures/Chara01.JPG"} << "PICTURES\\chara01.jpg" << 0 << "";
        QTest::newRow("full-width letters in another case")
            << QStringList{"ＦＡＣＥ/ａｂ.png"} << "ｆａｃｅ\\ＡＢ.PNG" << 0 << "";
        QTest::newRow("the exact name first") << QStringList{"face.png", "FACE.png"} << "FACE.png" << 1 << "";
        QTest::newRow("two files differing in case only")
            << QStringList{"a/Face.png", "a/FACE.png"} << "a\\face.png" << -1 << several;
        QTest::newRow("two folders differing in case only")
            << QStringList{"Pictures/x.png", "PICTURES/X.png"} << "pictures\\x.png" << -1 << several;
        QTest::newRow("other letters keep their case") << QStringList{"É.png"} << "é.png" << -1 << "File not found";
        QTest::newRow("up a folder and back")
            << QStringList{"sub/other.png", "face.png"} << "SUB\\..\\Face.PNG" << 1 << "";
        QTest::newRow("absolute path") << QStringList{"face.png"} << "$/face.png" << 0 << "";
        QTest::newRow("absolute path in another case") << QStringList{"face.png"} << "$/FACE.png" << 0 << "";
        QTest::newRow("a backslash in an absolute path is part of a name")
            << QStringList{"a\\b.png", "a/b.png"} << "$/a\\b.png" << 0 << "";
        const QString drive = "a path on a Windows drive, which this system does not have";
        QTest::newRow("drive") << QStringList{"pictures/a.png"} << "C:\\pictures\\a.png" << -1 << drive;
        QTest::newRow("drive, forward slashes") << QStringList{"pictures/a.png"} << "c:/pictures/a.png" << -1 << drive;
        QTest::newRow("drive, relative") << QStringList{"a.png"} << "D:a.png" << -1 << drive;
        QTest::newRow("network share") << QStringList{"host/share/a.png"} << "\\\\host\\share\\a.png" << -1
                                       << "a path on a Windows network share, which this system does not reach";
        // A leading colon names a file too, never one of Qt's resources.
        QTest::newRow("colon first") << QStringList{":/icons/velora.bmp"} << ":/icons/velora.bmp" << 0 << "";
        QTest::newRow("colon first, no such file") << QStringList{} << ":/icons/velora.bmp" << -1 << "File not found";
        QTest::newRow("a scheme is a folder's name") << QStringList{"qrc:/face.png"} << "qrc:/face.png" << 0 << "";
    }
    void windowsPaths()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, path);
        QFETCH(int, shown);
        QFETCH(QString, why);
        Scratch scratch;
        for (int k = 0; k < files.size(); ++k)
            scratch.Write(files[k], Png(Colours[k]));
        const std::string written = path.replace("$", scratch.Dir()).toStdString();
        StderrLines lines;
        const Loaded loaded = LoadEveryWay(written);
        if (shown < 0) {
            QVERIFY(loaded.whole.isNull() && loaded.thumb.isNull() && loaded.view.isNull());
            QCOMPARE(lines.Lines(), QStringList(3, CannotShow(path, why)));
        } else {
            QCOMPARE(lines.Lines(), QStringList());
            for (const Picture* picture : {&loaded.whole, &loaded.thumb, &loaded.view})
                QCOMPARE(picture->toImage().pixel(0, 0), Colours[shown]);
        }
    }

    // Only regular files are read: neither a pipe without a writer nor a device
    // can hold the program up, and each gives one line.
    void notAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");  // empty: no line
        QTest::newRow("empty path") << ""
                                    << ""
                                    << "";
        QTest::newRow("missing") << ""
                                 << "nothing/here.png"
                                 << "File not found";
        QTest::newRow("directory") << ""
                                   << "."
                                   << "File not found";
        QTest::newRow("pipe without a writer") << "fifo"
                                               << "pipe"
                                               << "not a regular file";
        QTest::newRow("endless device") << ""
                                        << "/dev/zero"
                                        << "not a regular file";
        QTest::newRow("socket") << "socket"
                                << "socket"
                                << "not a regular file";
        // Regular by its status, but the kernel's: some block, or take away what they hold once read.
        QTest::newRow("kernel file") << ""
                                     << "/proc/self/status"
                                     << "a file of the kernel's, not a picture";
        const QFileInfo kmsg("/proc/kmsg");
        QTest::newRow("kernel messages") << ""
                                         << "/proc/kmsg"
                                         << (!kmsg.exists()      ? "File not found"
                                             : kmsg.isReadable() ? "a file of the kernel's, not a picture"
                                                                 : "Permission denied");
    }
    void notAFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QString, why);
        Scratch scratch;
        int listener = -1;
        if (kind == "fifo")
            QCOMPARE(mkfifo("pipe", 0600), 0);
        if (kind == "socket") {
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "socket");
            QCOMPARE(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            QCOMPARE(listen(listener, 1), 0);
        }
        StderrLines lines;
        const Loaded loaded = LoadEveryWay(path.toStdString());
        if (listener >= 0)
            close(listener);
        QVERIFY(loaded.whole.isNull() && loaded.thumb.isNull() && loaded.view.isNull());
        QCOMPARE(lines.Lines(), why.isEmpty() ? QStringList() : QStringList(3, CannotShow(path, why)));
    }

    // A file past the limit is refused before it is read, whatever it holds.
    void fileSizeLimit()
    {
        Scratch scratch;
        scratch.Write("huge.jpg", fixtures::Encoded(fixtures::Photo(64, 48), "JPEG"));
        QVERIFY(QFile::resize("huge.jpg", toolkit::MaxPictureFileBytes + 1));  // the rest a hole: no disk used
        const long before = PeakResidentKilobytes();
        StderrLines lines;
        const Loaded loaded = LoadEveryWay("huge.jpg");
        QVERIFY(loaded.whole.isNull() && loaded.thumb.isNull() && loaded.view.isNull());
        QCOMPARE(lines.Lines(),
                 QStringList(3, CannotShow("huge.jpg", "larger than 512 MiB, the most a picture file may "
                                                       "be")));
        QVERIFY2(PeakResidentKilobytes() - before < 64 * 1024, "the file was read");
    }

    // Memory that cannot be had while a picture is read gives no picture, with
    // its line, and the program goes on.
    void allocationFailure_data()
    {
        QTest::addColumn<bool>("bytes");  // the file's bytes do not fit, or only its pixels do not
        QTest::newRow("the pixels") << false;
        QTest::newRow("the file's bytes") << true;
    }
    void allocationFailure()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator ends the program instead of failing an allocation");
#else
        QFETCH(bool, bytes);
        Scratch scratch;
        scratch.Write("big.jpg", fixtures::BigPhotoJpeg());
        if (bytes)
            QVERIFY(QFile::resize("big.jpg", 256 << 20));                 // a photo, then a long tail of zeros
        QVERIFY(!toolkit::LoadPicture("big.jpg", QSize(8, 6)).isNull());  // readers loaded, a picture it is
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_AS, &previous), 0);
        StderrLines lines;
        rlimit tight = previous;
        tight.rlim_cur = rlim_t(StatusKilobytes("VmSize:") + 64 * 1024) * 1024;
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        const Picture whole = toolkit::LoadPicture("big.jpg");
        const Picture view = toolkit::LoadPictureKeepingBytes("big.jpg", QSize(223, 223));
        setrlimit(RLIMIT_AS, &previous);
        QVERIFY(whole.isNull());
        QCOMPARE(view.isNull(), bytes);  // without the bytes, the small decode still fits
        const QStringList said = lines.Lines();
        QCOMPARE(said.size(), bytes ? 2 : 1);
        for (const QString& line : said)
            QVERIFY2(line.startsWith(CannotShow("big.jpg", "")), qPrintable(line));
        if (bytes)
            QCOMPARE(said[0], CannotShow("big.jpg", "not enough memory"));
#endif
    }

    // A GIF whose frame lies past its screen: Qt tells a size it does not
    // decode to; the natural size is what is decoded, the same every way.
    void gifFramePastItsScreen()
    {
        Scratch scratch;
        scratch.Write("p.gif", GifFrame(QSize(40, 6), QPoint(100, 0), QSize(8, 6)));
        const Loaded loaded = LoadEveryWay("p.gif");
        QVERIFY(!loaded.view.isNull());
        QCOMPARE(loaded.whole.size(), loaded.whole.Pixels().size());
        QCOMPARE(loaded.view.size(), loaded.whole.size());
        QCOMPARE(loaded.natural.size(), loaded.whole.size());
    }

    // A picture above Qt's own limit that packs very tight is no lie: one
    // colour at one bit a pixel, 36 Mpx in 16 kB, shows whole and in the profile.
    void tightlyPackedLargePicture()
    {
        Scratch scratch;
        {
            QImage flat(6000, 6000, QImage::Format_Mono);
            flat.setColorTable({Colours[2], Colours[2]});
            flat.fill(0);
            scratch.Write("flat.png", fixtures::Encoded(flat, "PNG", -1));
        }
        QVERIFY(QFileInfo("flat.png").size() < 6000 * 6000 / 1000);
        StderrLines lines;
        const Picture whole = toolkit::LoadPicture("flat.png");
        QCOMPARE(whole.Pixels().size(), QSize(6000, 6000));
        const Picture view = toolkit::LoadPictureKeepingBytes("flat.png", QSize(223, 223));
        QCOMPARE(view.Pixels().size(), QSize(223, 223));
        QCOMPARE(view.toImage().pixel(100, 100), Colours[2]);
        QCOMPARE(lines.Lines(), QStringList());
    }

    // A photo above Qt's own limit for one image shows whole, and the profile's
    // picture is decoded small but shows whole from its bytes, also once the
    // file is gone.
    void largePhoto()
    {
        Scratch scratch;
        scratch.Write("big.jpg", fixtures::BigPhotoJpeg());
        StderrLines lines;
        {
            const Picture whole = toolkit::LoadPicture("big.jpg");
            QCOMPARE(whole.size(), fixtures::BigPhotoSize);
            QCOMPARE(whole.Pixels().size(), fixtures::BigPhotoSize);
            QVERIFY(fixtures::ShowsQuadrants(whole.toImage()));
        }
        const Picture thumb = toolkit::LoadPicture("big.jpg", QSize(79, 75));
        QCOMPARE(thumb.Pixels().size(), QSize(79, 75));
        QVERIFY(fixtures::ShowsQuadrants(thumb.toImage()));
        const Picture view = toolkit::LoadPictureKeepingBytes("big.jpg", QSize(223, 223));
        QCOMPARE(view.Pixels().size(), QSize(223, 223));
        QCOMPARE(view.size(), fixtures::BigPhotoSize);
        QVERIFY(fixtures::ShowsQuadrants(view.toImage()));
        QVERIFY(QFile::remove("big.jpg"));
        const Picture copy = view;
        QCOMPARE(copy.cacheKey(), view.cacheKey());
        const QPixmap natural = copy.NaturalPixels();
        QCOMPARE(natural.size(), fixtures::BigPhotoSize);
        QVERIFY(fixtures::ShowsQuadrants(natural.toImage()));
        QCOMPARE(view.Pixels().size(), QSize(223, 223));  // the whole pixels are not kept with the picture
        QCOMPARE(lines.Lines(), QStringList());
    }

    // Past the bound, the picture is shown whole scaled down to fit, with one
    // line; at the bound, as it is.
    void naturalSizeBound_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<QSize>("shown");
        const QImage photo = fixtures::Photo(1600, 1200);
        const QByteArray jpeg = fixtures::Encoded(photo, "JPEG", 50), png = fixtures::Encoded(photo, "PNG", -1);
        QTest::newRow("jpeg: decoded smaller") << jpeg << qint64(1'000'000) << QSize(1000, 750);
        QTest::newRow("png: decoded whole, then scaled") << png << qint64(1'000'000) << QSize(1000, 750);
        QTest::newRow("jpeg: far past it") << jpeg << qint64(40'000) << QSize(200, 150);
        QTest::newRow("jpeg at the bound") << jpeg << qint64(1600 * 1200) << QSize(1600, 1200);
    }
    void naturalSizeBound()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, maxPixels);
        QFETCH(QSize, shown);
        Scratch scratch;
        scratch.Write("p", bytes);
        const Picture view = toolkit::LoadPictureKeepingBytes("p", QSize(223, 223));
        StderrLines lines;
        const QPixmap natural = view.NaturalPixels(maxPixels);
        QCOMPARE(natural.size(), shown);
        QVERIFY(fixtures::ShowsQuadrants(natural.toImage()));
        if (shown == QSize(1600, 1200))
            QCOMPARE(lines.Lines(), QStringList());
        else
            QCOMPARE(lines.Lines(),
                     QStringList(QString("velora: picture \"p\" has 1600 x 1200 pixels, more than the %1 "
                                         "shown whole: shown at %2 x %3")
                                     .arg(maxPixels)
                                     .arg(shown.width())
                                     .arg(shown.height())));
    }

    void emptyAndPlainPictures()
    {
        const Picture none;
        QVERIFY(none.isNull());
        QVERIFY(!none.size().isValid());
        QVERIFY(none.NaturalPixels().isNull());
        const Picture plain(QPixmap::fromImage(Pattern(30, 20)));
        QCOMPARE(plain.size(), QSize(30, 20));
        QCOMPARE(plain.NaturalPixels().cacheKey(), plain.Pixels().cacheKey());  // already whole: shared, not decoded
    }

    // Built-in pictures come by their own call, and only from the resources.
    void resourcePicturesAreNotFiles()
    {
        Scratch scratch;
        scratch.Write("face.png", Png(Colours[0]));
        StderrLines lines;
        QVERIFY(toolkit::LoadResourcePicture("face.png").isNull());
        QVERIFY(toolkit::LoadResourcePicture(":/nothing/here.bmp").isNull());
        QCOMPARE(lines.Lines().size(), 2);
        QCOMPARE(lines.Lines()[0], CannotShow("face.png", "not a built-in picture"));
    }
};

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
