// Writes the seed corpus of fuzz_picture: one tiny picture for each way of
// storing pixels that Qt's readers, and the decoder's own TGA and PCX
// readers, take apart (palettes, alpha, grey, 16 bits, progressive and
// rotated JPEG, animated GIF, RLE, ...).
// Reading sniffs the content, so every installed reader's check of a file is
// reachable from a data file; BMP, GIF, ICO, JPEG, PCX, PNG, TGA, TIFF and
// WebP files go on to be decoded, the others are refused there. (Qt's 1-bit
// BMP and ICO writers leave line padding unset: those two differ from run to
// run there.)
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

// TGA as read here, not by Qt: `type` 10 is RLE true colour, 9 RLE mapped,
// 11 RLE grey; each packet a run of 2 pixels then a raw one, over 4 x 3.
QByteArray TgaRle(int type, int bits)
{
    const bool mapped = type == 9;
    QByteArray tga(18, '\0');
    tga[1] = mapped ? 1 : 0;
    tga[2] = char(type);
    tga[5] = mapped ? 4 : 0;  // colours in the map
    tga[7] = mapped ? 24 : 0;
    tga[12] = 4;
    tga[14] = 3;
    tga[16] = char(bits);
    tga[17] = bits == 32 ? 8 : 0;  // alpha bits; bottom-up rows
    if (mapped)
        tga += QByteArray("\x00\x00\xff\x00\xff\x00\xff\x00\x00\x80\x80\x80", 12);
    const QByteArray pixel = QByteArray("\x03\x40\xc0\x80", 4).left(bits / 8);
    for (int k = 0; k < 4; ++k)
        tga += '\x81' + pixel + '\x00' + pixel;
    return tga;
}

// A BMP whose info header is 56 bytes (BITMAPV3INFOHEADER, with an alpha
// mask), 32 bits, 3 x 2.
QByteArray BmpV3()
{
    QByteArray bmp("BM");
    const auto le = [&](quint32 v, int n) {
        for (int k = 0; k < n; ++k)
            bmp += char(v >> (8 * k) & 0xff);
    };
    le(14 + 56 + 24, 4);
    le(0, 4);
    le(14 + 56, 4);
    for (const quint32 v : {56u, 3u, 2u})
        le(v, 4);
    le(1, 2);
    le(32, 2);
    le(3, 4);  // bit fields
    for (int k = 0; k < 5; ++k)
        le(0, 4);
    for (const quint32 mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u})
        le(mask, 4);
    for (int k = 0; k < 6; ++k)
        le(0x80102030u + quint32(k) * 0x11000000u, 4);
    return bmp;
}

// A 5-6-5 BMP of 4 x 2: its masks after a 40-byte header.
QByteArray Bmp565()
{
    QByteArray bmp("BM");
    const auto le = [&](quint32 v, int n) {
        for (int k = 0; k < n; ++k)
            bmp += char(v >> (8 * k) & 0xff);
    };
    le(14 + 40 + 12 + 16, 4);
    le(0, 4);
    le(14 + 40 + 12, 4);
    for (const quint32 v : {40u, 4u, 2u})
        le(v, 4);
    le(1, 2);
    le(16, 2);
    le(3, 4);
    for (int k = 0; k < 5; ++k)
        le(0, 4);
    for (const quint32 mask : {0xf800u, 0x07e0u, 0x001fu})
        le(mask, 4);
    for (const quint32 p : {0xffffu, 0xf800u, 0x07e0u, 0x001fu, 0x8410u, 0x0000u, 0x1234u, 0xfedcu})
        le(p, 2);
    return bmp;
}

// An icon of two images, the larger second: Qt's writer writes one an icon,
// so their directories are joined.
QByteArray TwoIcons(const QImage& small, const QImage& large)
{
    const auto ico = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "ico");
        return bytes;
    };
    const QByteArray a = ico(small), b = ico(large);
    QByteArray first = a.mid(6, 16), second = b.mid(6, 16);
    const quint32 at = 6 + 32, next = at + quint32(a.size() - 22);
    for (int k = 0; k < 4; ++k) {
        first[12 + k] = char(at >> (8 * k) & 0xff);
        second[12 + k] = char(next >> (8 * k) & 0xff);
    }
    return QByteArray("\0\0\1\0\2\0", 6) + first + second + a.mid(22) + b.mid(22);
}

// A PNG with an eXIf chunk turning it a quarter (orientation 6).
QByteArray PngTurned(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    const QByteArray body("eXIfII*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 30);
    quint32 crc = 0xffffffffu;
    for (const char c : body) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    crc = ~crc;
    const quint32 length = quint32(body.size() - 4);
    const char head[] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    const char tail[] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    return png.left(33) + QByteArray(head, 4) + body + QByteArray(tail, 4) + png.mid(33);
}

// PCX, read here: 8 x 4 pixels of `bits` in each of `planes`, every row's
// planes run-length coded; a 256-colour file ends with its palette.
QByteArray Pcx(int bits, int planes)
{
    QByteArray pcx(128, '\0');
    const int lineBytes = (8 * bits + 7) / 8;
    pcx[0] = 10;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = char(bits);
    pcx[8] = 7;   // x from 0 to 7
    pcx[10] = 3;  // y from 0 to 3
    for (int k = 0; k < 48; ++k)
        pcx[16 + k] = char(k * 5);
    pcx[65] = char(planes);
    pcx[66] = char(lineBytes);
    for (int row = 0; row < 4 * planes; ++row) {
        pcx += char(0xc0 | lineBytes / 2) + char(row * 17);  // a run
        for (int k = lineBytes / 2; k < lineBytes; ++k)
            pcx += char(0xc1) + char(0xc0 + k);  // bytes with the top bits set: runs of one
    }
    if (bits == 8 && planes == 1) {
        pcx += '\x0c';
        for (int k = 0; k < 768; ++k)
            pcx += char(k * 7);
    }
    return pcx;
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
    Save("tga-rle-32.tga", TgaRle(10, 32));
    Save("tga-rle-mapped.tga", TgaRle(9, 8));
    Save("tga-rle-grey.tga", TgaRle(11, 8));
    Save("bmp-v3-alpha.bmp", BmpV3());
    Save("bmp-565.bmp", Bmp565());
    Save("ico-two-sizes.ico", TwoIcons(Pattern(8, 8, QImage::Format_ARGB32), square));
    Save("png-exif-turned.png", PngTurned(rgb));
    Save("pcx-8-palette.pcx", Pcx(8, 1));
    Save("pcx-24.pcx", Pcx(8, 3));
    Save("pcx-16-planes.pcx", Pcx(1, 4));
    Save("pcx-4.pcx", Pcx(4, 1));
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
