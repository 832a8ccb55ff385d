// Writes the seed corpus of fuzz_picture: one tiny picture for each way of
// storing pixels that Qt's readers here take apart (palettes, alpha, grey,
// 16 bits, progressive and rotated JPEG, animated GIF, ...).
// Reading sniffs the content, so every installed reader's check of a file is
// reachable from a data file; BMP, GIF, JPEG, PNG, TIFF and WebP files go on
// to be decoded, the others are refused there. (Qt's 1-bit BMP and ICO
// writers leave line padding unset: those two differ from run to run there.)
//   fuzz_picture_seeds DIR
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString Dir;

QImage Pattern(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, (x ^ y) * 32, x == y ? 0 : 255));
    return image.convertToFormat(format);
}

void Save(const char* name, const QByteArray& bytes)
{
    QFile file(QDir(Dir).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", name);
}

void Write(const char* name, const QImage& image, const char* format,
           const std::function<void(QImageWriter&)>& options = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (options)
        options(writer);
    if (!writer.write(image))
        qFatal("cannot encode %s: %s", name, qPrintable(writer.errorString()));
    Save(name, bytes);
}

// GIF, which Qt reads but does not write. The pixels are coded without
// compression: a clear code before every index keeps the codes 3 bits wide.
QByteArray GifPixels(int count)
{
    QByteArray data(1, '\x02');  // minimum code size
    std::vector<int> codes;
    for (int i = 0; i < count; ++i)
        codes.insert(codes.end(), {4, i % 4});
    codes.push_back(5);
    QByteArray packed;
    unsigned bits = 0, used = 0;
    for (int code : codes) {
        bits |= unsigned(code) << used;
        for (used += 3; used >= 8; used -= 8, bits >>= 8)
            packed += char(bits & 0xff);
    }
    if (used)
        packed += char(bits & 0xff);
    for (int at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        data += char(block.size()) + block;
    }
    return data + '\0';
}

QByteArray Gif(bool animated)
{
    const char palette[] = "\x00\x00\x00\xff\x00\x00\x00\xff\x00\xff\xff\xff";
    const int width = 8, height = 6;
    QByteArray gif = QByteArray("GIF89a") + char(width) + '\0' + char(height) + '\0' + '\xf1' + '\0' + '\0';
    gif += QByteArray(palette, 12);
    if (animated)
        gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int frame = 0; frame < (animated ? 2 : 1); ++frame) {
        if (animated)
            gif += QByteArray("\x21\xf9\x04\x09\x0a\x00\x02\x00", 8);  // 100 ms, index 2 clear
        gif += QByteArray("\x2c\x00\x00\x00\x00", 5) + char(width) + '\0' + char(height) + '\0';
        // The second frame brings its own palette and is interlaced.
        gif += frame == 0 ? QByteArray(1, '\0') : QByteArray(1, '\xc1') + QByteArray(palette, 12);
        gif += GifPixels(width * height);
    }
    return gif + ';';
}

// TGA, read-only in Qt as well: 4 x 3 pixels, 24 bits, with the footer the
// reader looks for.
QByteArray Tga()
{
    QByteArray tga(18, '\0');
    tga[2] = 2;  // true colour, uncompressed
    tga[12] = 4;
    tga[14] = 3;
    tga[16] = 24;
    tga[17] = 0x20;  // top-left origin
    for (int row = 0; row < 3; ++row)
        tga += QByteArray("\x10\x20\xc0\x10\x20\xc0\x00\x00\xff\xff\x00\x00", 12);
    return tga + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
}

// ICNS whose table of contents gives its one entry (a PNG) a length of 4 GB:
// Qt's reader asks for that much memory before reading it. Kept as a seed so
// that every run tries it first.
QByteArray IcnsClaimingFourGigabytes()
{
    auto big = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    pixel.save(&buffer, "png");
    const QByteArray body = "TOC " + big(16) + "icp4" + big(0xffffffffu) + "skip" + big(8 + png.size()) + png;
    return "icns" + big(8 + body.size()) + body;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_picture_seeds DIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(Dir);

    const QImage rgb = Pattern(16, 12, QImage::Format_RGB32);
    const QImage argb = Pattern(16, 12, QImage::Format_ARGB32);
    const QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QImage square = Pattern(16, 16, QImage::Format_ARGB32);

    Write("bmp-24.bmp", rgb, "bmp");
    Write("bmp-8-palette.bmp", indexed, "bmp");
    Write("bmp-1.bmp", rgb.convertToFormat(QImage::Format_Mono), "bmp");
    Write("png-rgb.png", rgb, "png");
    Write("png-alpha.png", argb, "png");
    Write("png-palette.png", indexed, "png");
    Write("png-grey.png", rgb.convertToFormat(QImage::Format_Grayscale8), "png");
    Write("png-16.png", argb.convertToFormat(QImage::Format_RGBA64), "png");
    Write(
        "png-colourspace.png",
        [&] {
            QImage tagged = rgb;
            tagged.setColorSpace(QColorSpace::DisplayP3);  // an iCCP chunk
            return tagged;
        }(),
        "png");
    Write("jpeg-baseline.jpg", rgb, "jpeg", [](QImageWriter& w) { w.setQuality(50); });
    Write("jpeg-progressive.jpg", rgb, "jpeg", [](QImageWriter& w) {
        w.setQuality(50);
        w.setProgressiveScanWrite(true);
    });
    Write("jpeg-grey.jpg", rgb.convertToFormat(QImage::Format_Grayscale8), "jpeg",
          [](QImageWriter& w) { w.setQuality(50); });
    // An EXIF orientation: the path setAutoTransform takes.
    Write("jpeg-rotated.jpg", rgb, "jpeg", [](QImageWriter& w) {
        w.setQuality(50);
        w.setTransformation(QImageIOHandler::TransformationRotate90);
    });
    Save("gif-still.gif", Gif(false));
    Save("gif-animated.gif", Gif(true));
    Save("tga.tga", Tga());
    Write("tiff-rotated.tif", rgb, "tiff",
          [](QImageWriter& w) { w.setTransformation(QImageIOHandler::TransformationMirror); });
    Write("webp.webp", argb, "webp", [](QImageWriter& w) { w.setQuality(30); });
    Write("ico.ico", square, "ico");
    Write("icns.icns", square, "icns");
    Save("icns-toc-claims-4-gb.icns", IcnsClaimingFourGigabytes());
    Write("ppm.ppm", rgb, "ppm");
    Write("pgm.pgm", rgb.convertToFormat(QImage::Format_Grayscale8), "pgm");
    Write("pbm.pbm", rgb.convertToFormat(QImage::Format_Mono), "pbm");
    Write("xpm.xpm", indexed, "xpm");
    Write("xbm.xbm", rgb.convertToFormat(QImage::Format_Mono), "xbm");
    Write("wbmp.wbmp", rgb.convertToFormat(QImage::Format_Mono), "wbmp");
    return 0;
}
