// Pictures from anywhere: broken, truncated or lying files load as no
// picture (or as whatever part is readable), never crash, and stay within
// memory.
#include "toolkit/Pictures.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <random>
#include <vector>

namespace {

QByteArray Encoded(const char* format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 8));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 2 x 2 GIF (Qt reads GIF but does not write it).
QByteArray Gif()
{
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0xff, 0x2c, 0, 0,
        0, 0, 2, 0, 2, 0, 0, 0x02, 0x03, 0x44, 0x34, 0x05, 0x00, 0x3b};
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

}  // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    // Pictures are kept as BMP, GIF, JPEG, PNG, TIFF or WebP; other files are
    // no picture, whatever reader Qt has installed for them.
    void formats_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        for (const char* format : {"bmp", "jpeg", "png", "tiff", "webp"})
            QTest::newRow(format) << Encoded(format) << true;
        QTest::newRow("gif") << Gif() << true;
        for (const char* format : {"ico", "xpm", "ppm", "xbm"})
            QTest::newRow(format) << Encoded(format) << false;
    }
    void formats()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        QVERIFY(!bytes.isEmpty());
        testsupport::Session session;
        session.Write("face.png", bytes.toStdString());  // the name's suffix does not decide
        QCOMPARE(!toolkit::LoadPicture("face.png").isNull(), shown);
        QCOMPARE(!toolkit::LoadPicture("face.png", QSize(10, 8)).isNull(), shown);
    }

    // A JPEG whose EXIF data says it was taken turned (orientation 6: turn it
    // 90 degrees clockwise to see it) is shown upright, whole and as a thumbnail.
    void exifOrientationIsRespected()
    {
        QImage landscape(40, 20, QImage::Format_RGB32);
        landscape.fill(Qt::blue);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                landscape.setPixel(x, y, qRgb(255, 0, 0));  // the left half red
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(landscape.save(&buffer, "JPEG", 95));
        const QByteArray ifd = QByteArray("II*\0\x08\0\0\0\x01\0", 10) +
                               QByteArray("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12) + QByteArray(4, '\0');
        const QByteArray exif = QByteArray("Exif\0\0", 6) + ifd;
        const QByteArray app1 = QByteArray("\xff\xe1", 2) + char((exif.size() + 2) >> 8) + char(exif.size() + 2) + exif;
        jpeg.insert(2, app1);  // right after the start-of-image marker

        testsupport::Session session;
        session.Write("turned.jpg", jpeg.toStdString());
        const QImage upright = toolkit::LoadPicture("turned.jpg").toImage();
        QCOMPARE(upright.size(), QSize(20, 40));
        QVERIFY(qRed(upright.pixel(10, 5)) > 200 && qBlue(upright.pixel(10, 5)) < 60);  // red on top
        QVERIFY(qBlue(upright.pixel(10, 35)) > 200 && qRed(upright.pixel(10, 35)) < 60);
        const QImage thumb = toolkit::LoadPicture("turned.jpg", QSize(10, 20)).toImage();
        QVERIFY(!thumb.isNull());
        QVERIFY(qRed(thumb.pixel(thumb.width() / 2, 1)) > 200);
    }

    // The pictures decoded ahead are those LoadPicture gives, slot by slot,
    // whatever is taken, in whichever order, or left untaken.
    void queueGivesWhatLoadPictureGives()
    {
        testsupport::Session session;
        session.Write("a.png", Encoded("png").toStdString());
        session.Write("b.jpg", Encoded("jpeg").toStdString());
        session.Write("broken.png", "not a picture");
        const std::vector<std::string> paths = {"a.png", "", "broken.png", "b.jpg", "missing.png", "a.png"};
        const QSize size(20, 15);
        auto same = [&](const toolkit::Picture& got, const std::string& path) {
            const toolkit::Picture want = toolkit::LoadPicture(path, size);
            return got.isNull() == want.isNull() && got.toImage() == want.toImage();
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
        testsupport::Session session;
        session.Write("p", bytes.toStdString());
        // Both ways the program loads pictures: whole, and decoded small.
        const toolkit::Picture whole = toolkit::LoadPicture("p");
        const toolkit::Picture thumb = toolkit::LoadPicture("p", QSize(79, 75));
        QVERIFY(whole.isNull() || !whole.size().isEmpty());
        QVERIFY(thumb.isNull() || thumb.size() == QSize(79, 75));
    }

    void lyingHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("png 30000 x 30000") << HugePng(30000, 30000);
        QTest::newRow("png 2^31 - 1 wide") << HugePng(0x7fffffff, 1);
        QTest::newRow("bmp 30000 x 30000") << HugeBmp(30000, 30000);
        QTest::newRow("bmp negative height") << HugeBmp(30000, -30000);
    }
    void lyingHeaders()
    {
        QFETCH(QByteArray, bytes);
        testsupport::Session session;
        session.Write("p", bytes.toStdString());
        const long before = testsupport::PeakResidentKilobytes();
        QVERIFY(toolkit::LoadPicture("p").isNull());
        QVERIFY(toolkit::LoadPicture("p", QSize(79, 75)).isNull());
        QVERIFY2(testsupport::PeakResidentKilobytes() - before < 300 * 1024, "a lying header must not allocate its claim");
    }

    void notAFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("directory") << ".";
        QTest::newRow("missing") << "nothing/here.png";
        QTest::newRow("empty path") << "";
    }
    void notAFile()
    {
        QFETCH(QString, path);
        testsupport::Session session;
        QVERIFY(toolkit::LoadPicture(path.toStdString()).isNull());
    }
};

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
