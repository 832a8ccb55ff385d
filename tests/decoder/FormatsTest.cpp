// Old Windows formats (TGA, ICO, the 52- and 56-byte BMP headers, 16-bit
// BMPs), what the decoder says of formats it does not show, and what Qt's
// readers left wrong in what is shown: indexed thumbnails, a GIF's uncovered
// screen, PNG's and WebP's EXIF turns, turned JPEG thumbnails. The pictures
// are made here, byte by byte where Qt writes no such file.
#include "decoder/Decode.h"
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/Pictures.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using decoder::Decode;
using decoder::Use;

namespace {

// ---- Bytes of our own making ----------------------------------------------

void Le(QByteArray& b, quint32 v, int n)
{
    for (int k = 0; k < n; ++k)
        b += char(v >> (8 * k) & 0xff);
}

void Be(QByteArray& b, quint32 v, int n)
{
    for (int k = n - 1; k >= 0; --k)
        b += char(v >> (8 * k) & 0xff);
}

QByteArray Encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// A little-endian TIFF block with one directory holding the orientation tag.
QByteArray Exif(int orientation)
{
    QByteArray b("II*\0", 4);
    Le(b, 8, 4);       // the directory
    Le(b, 1, 2);       // one entry
    Le(b, 0x0112, 2);  // orientation
    Le(b, 3, 2);       // SHORT
    Le(b, 1, 4);       // one of them
    Le(b, quint32(orientation), 4);
    Le(b, 0, 4);  // no next directory
    return b;
}

quint32 Crc(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// A PNG with an eXIf chunk after its header chunk.
QByteArray PngWithExif(const QImage& image, int orientation)
{
    const QByteArray png = Encoded(image, "png");
    const QByteArray body = "eXIf" + Exif(orientation);
    QByteArray chunk;
    Be(chunk, quint32(body.size() - 4), 4);
    chunk += body;
    Be(chunk, Crc(body), 4);
    const qsizetype afterHeader = 8 + 25;
    return png.left(afterHeader) + chunk + png.mid(afterHeader);
}

// A lossless WebP made extended (VP8X) to carry an EXIF chunk.
QByteArray WebpWithExif(const QImage& image, int orientation)
{
    const QByteArray simple = Encoded(image, "webp", 100);
    QByteArray body("WEBPVP8X", 8);
    Le(body, 10, 4);
    Le(body, 0x08, 4);  // an EXIF chunk follows
    Le(body, quint32(image.width() - 1), 3);
    Le(body, quint32(image.height() - 1), 3);
    body += simple.mid(12);
    const QByteArray exif = Exif(orientation);
    body += "EXIF";
    Le(body, quint32(exif.size()), 4);
    body += exif;
    QByteArray riff("RIFF");
    Le(riff, quint32(body.size()), 4);
    return riff + body;
}

// A JPEG with an EXIF block (APP1) after its start.
QByteArray JpegWithExif(const QImage& image, int orientation)
{
    const QByteArray jpeg = Encoded(image, "jpeg", 90);
    const QByteArray body = QByteArray("Exif\0\0", 6) + Exif(orientation);
    QByteArray app1("\xff\xe1");
    Be(app1, quint32(body.size() + 2), 2);
    return jpeg.left(2) + app1 + body + jpeg.mid(2);
}

// A BMP of 16-bit pixels: 5-5-5 plainly, 5-6-5 by its masks.
QByteArray Bmp16(const std::vector<quint16>& pixels, bool rgb565)
{
    const int width = int(pixels.size()), row = (width * 2 + 3) / 4 * 4;
    const int offset = 14 + 40 + (rgb565 ? 12 : 0);
    QByteArray b("BM");
    Le(b, quint32(offset + row), 4);
    Le(b, 0, 4);
    Le(b, quint32(offset), 4);
    for (const quint32 v : {40u, quint32(width), 1u})
        Le(b, v, 4);
    Le(b, 1, 2);
    Le(b, 16, 2);
    Le(b, rgb565 ? 3 : 0, 4);
    for (int k = 0; k < 5; ++k)
        Le(b, 0, 4);
    if (rgb565) {
        for (const quint32 mask : {0xf800u, 0x07e0u, 0x001fu})
            Le(b, mask, 4);
    }
    for (const quint16 p : pixels)
        Le(b, p, 2);
    return b + QByteArray(row - width * 2, '\0');
}

// A 32-bit BMP with a 52- or 56-byte info header, masks inside it.
QByteArray BmpV3(const QImage& image, int infoBytes)
{
    const int offset = 14 + infoBytes;
    QByteArray b("BM");
    Le(b, quint32(offset + image.width() * image.height() * 4), 4);
    Le(b, 0, 4);
    Le(b, quint32(offset), 4);
    for (const quint32 v : {quint32(infoBytes), quint32(image.width()), quint32(image.height())})
        Le(b, v, 4);
    Le(b, 1, 2);
    Le(b, 32, 2);
    Le(b, 3, 4);  // bit fields
    for (int k = 0; k < 5; ++k)
        Le(b, 0, 4);
    for (const quint32 mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu})
        Le(b, mask, 4);
    if (infoBytes >= 56)
        Le(b, 0xff000000u, 4);
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            Le(b, image.pixel(x, y), 4);
    return b;
}

// A GIF: a screen of `screen`, its background colour opaque red, and a first
// frame of blue at `frame`. The pixels go uncompressed: a clear code before
// each keeps the codes 3 bits wide.
QByteArray Gif(QSize screen, QRect frame)
{
    QByteArray b("GIF89a");
    Le(b, quint32(screen.width()), 2);
    Le(b, quint32(screen.height()), 2);
    b += char(0x81);  // a global table of 4 colours
    b += char(0);     // background: colour 0, red
    b += char(0);
    b += QByteArray("\xff\x00\x00\x00\x00\xff\x00\xff\x00\xff\xff\xff", 12);
    b += ',';
    for (const int v : {frame.x(), frame.y(), frame.width(), frame.height()})
        Le(b, quint32(v), 2);
    b += char(0);
    b += char(2);  // minimum code size
    std::vector<int> codes;
    for (int k = 0; k < frame.width() * frame.height(); ++k)
        codes.insert(codes.end(), {4, 1});
    codes.push_back(5);
    QByteArray packed;
    unsigned bits = 0, used = 0;
    for (const int code : codes) {
        bits |= unsigned(code) << used;
        for (used += 3; used >= 8; used -= 8, bits >>= 8)
            packed += char(bits & 0xff);
    }
    if (used)
        packed += char(bits & 0xff);
    b += char(packed.size()) + packed + '\0' + ';';
    return b;
}

// ---- TGA ------------------------------------------------------------------

struct Tga {
    int type;  // 1 mapped, 2 true colour, 3 grey; +8 RLE
    int bits;  // per pixel
    bool topDown;
    bool footer;  // version 2's
};

QByteArray TgaPixel(QRgb c, int bits)
{
    QByteArray p;
    switch (bits) {
    case 8:
        p += char(qRed(c));
        break;
    case 16:
        Le(p, quint32((qAlpha(c) > 127) << 15 | (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3), 2);
        break;
    case 24:
        p += char(qBlue(c)), p += char(qGreen(c)), p += char(qRed(c));
        break;
    default:
        p += char(qBlue(c)), p += char(qGreen(c)), p += char(qRed(c)), p += char(qAlpha(c));
    }
    return p;
}

// `image` as a TGA; a mapped one takes its colours from the image's own table.
QByteArray TgaFile(const QImage& image, const Tga& t)
{
    const bool mapped = (t.type & 7) == 1;
    QByteArray b;
    b += char(0);  // no id
    b += char(mapped ? 1 : 0);
    b += char(t.type);
    Le(b, 0, 2);
    Le(b, mapped ? quint32(image.colorCount()) : 0, 2);
    b += char(mapped ? 24 : 0);
    Le(b, 0, 4);
    Le(b, quint32(image.width()), 2);
    Le(b, quint32(image.height()), 2);
    b += char(mapped ? 8 : t.bits);
    b += char((t.topDown ? 0x20 : 0) | (t.bits == 32 ? 8 : t.bits == 16 ? 1 : 0));
    if (mapped) {
        for (const QRgb c : image.colorTable())
            b += TgaPixel(c, 24);
    }
    std::vector<QByteArray> pixels;
    for (int r = 0; r < image.height(); ++r) {
        const int y = t.topDown ? r : image.height() - 1 - r;
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(mapped ? QByteArray(1, char(image.pixelIndex(x, y)))
                                    : TgaPixel(image.pixel(x, y), t.bits));
    }
    if (t.type & 8) {
        // Runs of equal pixels as run packets, the rest one raw packet each.
        for (std::size_t k = 0; k < pixels.size();) {
            std::size_t n = 1;
            while (k + n < pixels.size() && n < 128 && pixels[k + n] == pixels[k])
                ++n;
            b += char(n > 1 ? 0x80 | (n - 1) : 0);
            b += pixels[k];
            k += n;
        }
    } else {
        for (const QByteArray& p : pixels)
            b += p;
    }
    if (t.footer)
        b += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
    return b;
}

// ---- Measures --------------------------------------------------------------

double Psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(x.size(), y.size());
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += d * d;
        }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Line art of the 90s kind: outlines, shaded fills and fine hatching, drawn
// antialiased so that it has many colours to reduce.
QImage Drawing(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(250, 240, 225));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 14; ++k) {
        const QRectF r(width * (k % 5) / 5.0, height * (k % 3) / 3.0, width / 3.0, height / 2.5);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor::fromHsv(k * 25 % 360, 160, 240));
        g.setColorAt(1, QColor::fromHsv(k * 25 % 360, 220, 120));
        p.setBrush(g);
        p.setPen(QPen(Qt::black, 2.5));
        p.drawEllipse(r);
    }
    p.setPen(QPen(QColor(40, 30, 60), 1));
    for (int x = 0; x < width; x += 5)
        p.drawLine(QPointF(x, 0), QPointF(x + height / 2.0, height));
    return image;
}

QImage Thumbnail(const QByteArray& bytes, QSize size)
{
    return Decode(bytes, {Use::Thumbnail, size}).image;
}

QImage Natural(const QByteArray& bytes)
{
    const decoder::Result r = Decode(bytes, {Use::Natural, {}});
    EXPECT_EQ(r.error, "");
    return r.image.convertToFormat(QImage::Format_ARGB32);
}

// ---- Indexed thumbnails ----------------------------------------------------

struct Indexed {
    const char* name;
    const char* format;
    QImage::Format pixels;  // reduced to it with error diffusion
    double leastDb;         // against the 24-bit version's thumbnail
};

class IndexedThumbnail : public testing::TestWithParam<Indexed> {};

// Measured against the 24-bit version's thumbnail: sampled by nearest pixels
// the 256-colour ones came to 18.5 dB and the 1-bit one to 5.7; scaled
// smoothly, 40.6 and 14.7.
TEST_P(IndexedThumbnail, IsAsSmoothAsTheFullColourOne)
{
    const QImage drawing = Drawing(480, 360);
    const QSize size(96, 72);
    const QByteArray indexed =
        Encoded(drawing.convertToFormat(GetParam().pixels, Qt::DiffuseDither), GetParam().format);
    const QImage fullColour = Thumbnail(Encoded(drawing, "png"), size);
    const QImage thumbnail = Thumbnail(indexed, size);
    ASSERT_EQ(thumbnail.size(), size);
    // The profile's way: decoded whole, made 32 bits, then scaled.
    const QImage profile = Natural(indexed)
                               .convertToFormat(QImage::Format_RGB32)
                               .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(Psnr(thumbnail, profile), 45);
    const double nearest = Psnr(Natural(indexed).scaled(size), fullColour);
    EXPECT_GT(Psnr(thumbnail, fullColour), GetParam().leastDb)
        << "against the 24-bit version's; sampled by nearest pixels " << nearest << " dB";
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexedThumbnail,
                         testing::Values(Indexed{"Bmp256", "bmp", QImage::Format_Indexed8, 35},
                                         Indexed{"PngPalette", "png", QImage::Format_Indexed8, 35},
                                         Indexed{"TiffPalette", "tiff", QImage::Format_Indexed8, 35},
                                         Indexed{"BmpOneBit", "bmp", QImage::Format_Mono, 12},
                                         Indexed{"PngOneBit", "png", QImage::Format_Mono, 12}),
                         [](const auto& info) { return info.param.name; });

// ---- 16-bit BMP ------------------------------------------------------------

// Every 5-bit red level of a 5-5-5 and a 5-6-5 file, and full white: widened
// by repeating the top bits, 31 is 255 and 16 is 132.
TEST(Bmp16, ChannelsWidenToFullRange)
{
    for (const bool rgb565 : {false, true}) {
        std::vector<quint16> pixels;
        for (int v = 0; v < 32; ++v)
            pixels.push_back(quint16(rgb565 ? v << 11 : v << 10));
        pixels.push_back(rgb565 ? 0xffff : 0x7fff);
        const QImage image = Natural(Bmp16(pixels, rgb565));
        ASSERT_EQ(image.width(), 33);
        for (int v = 0; v < 32; ++v)
            EXPECT_EQ(qRed(image.pixel(v, 0)), v << 3 | v >> 2) << (rgb565 ? "565 " : "555 ") << v;
        EXPECT_EQ(image.pixel(32, 0), qRgb(255, 255, 255)) << (rgb565 ? "565" : "555");
    }
}

// ---- BMP with a 52- or 56-byte header --------------------------------------

TEST(BmpV3, ReadWithItsAlpha)
{
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgba(x * 50, y * 100, 90, x == y ? 255 : 64 * x));
    for (const int infoBytes : {52, 56}) {
        const decoder::Result probe = Decode(BmpV3(image, infoBytes), {Use::Probe, QSize(5, 3)});
        EXPECT_EQ(probe.error, "") << infoBytes;
        EXPECT_EQ(probe.natural, QSize(5, 3)) << infoBytes;
        const QImage read = Natural(BmpV3(image, infoBytes));
        ASSERT_EQ(read.size(), image.size()) << infoBytes;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QRgb want = infoBytes == 56 ? image.pixel(x, y) : (image.pixel(x, y) | 0xff000000u);
                EXPECT_EQ(read.pixel(x, y), want) << infoBytes << " at " << x << "," << y;
            }
    }
}

// ---- GIF -------------------------------------------------------------------

TEST(Gif, UncoveredScreenIsTransparent)
{
    const QRect frame(2, 1, 3, 2);
    const QByteArray gif = Gif(QSize(6, 4), frame);
    for (const Use use : {Use::Natural, Use::View, Use::Thumbnail}) {
        const QImage image = Decode(gif, {use, QSize(6, 4)}).image.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(6, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(image.pixel(x, y), frame.contains(x, y) ? qRgb(0, 0, 255) : 0u)
                    << "use " << int(use) << " at " << x << "," << y;
    }
}

// ---- EXIF turns of PNG and WebP --------------------------------------------

struct Turn {
    const char* name;
    std::function<QByteArray(const QImage&, int)> file;
    int orientation;
};

class ExifTurn : public testing::TestWithParam<Turn> {};

// Four quadrants of their own colour, turned as EXIF's orientation says: each
// corner must end where Qt puts a JPEG's.
TEST_P(ExifTurn, AppliedAsForJpeg)
{
    QImage image(8, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, fixtures::Quadrants[(y >= 2 ? 2 : 0) + (x >= 4 ? 1 : 0)]);
    const QByteArray file = GetParam().file(image, GetParam().orientation);
    // What the same turn makes of a JPEG, which Qt turns itself.
    const QImage want = Natural(JpegWithExif(image, GetParam().orientation));
    const decoder::Result probe = Decode(file, {Use::Probe, QSize(8, 8)});
    EXPECT_EQ(probe.natural, want.size());
    const QImage got = Natural(file);
    ASSERT_EQ(got.size(), want.size());
    for (const QPoint at : {QPoint(0, 0), QPoint(got.width() - 1, 0), QPoint(0, got.height() - 1),
                            QPoint(got.width() - 1, got.height() - 1)})
        EXPECT_TRUE(fixtures::MeanNear(got, QRect(at, QSize(1, 1)), want.pixel(at))) << at.x() << "," << at.y();
    const QImage view = Decode(file, {Use::View, want.size() / 2}).image;
    EXPECT_EQ(view.size(), want.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Containers, ExifTurn,
                         testing::Values(Turn{"PngMirrored", PngWithExif, 2}, Turn{"PngHalfTurn", PngWithExif, 3},
                                         Turn{"PngQuarter", PngWithExif, 6}, Turn{"PngTransverse", PngWithExif, 7},
                                         Turn{"WebpQuarter", WebpWithExif, 6},
                                         Turn{"WebpThreeQuarters", WebpWithExif, 8}),
                         [](const auto& info) { return info.param.name; });

// ---- Turned JPEG thumbnails ------------------------------------------------

// A JPEG turned by its EXIF block is decoded small at the stored size that
// becomes the one asked for, not stretched back: its thumbnail is as close
// to the whole picture scaled as an unturned one's.
TEST(JpegThumbnail, TurnedIsAsSharpAsUnturned)
{
    const QImage stored = Drawing(640, 480);
    const QSize size(60, 80);  // upright
    const auto sharpness = [&](const QByteArray& file) {
        const QImage whole = Natural(file);
        EXPECT_EQ(whole.size(), QSize(480, 640));
        return Psnr(Thumbnail(file, size), whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    };
    const double turned = sharpness(JpegWithExif(stored, 6));
    const double unturned = sharpness(Encoded(stored.transformed(QTransform().rotate(90)), "jpeg", 90));
    EXPECT_GT(turned, unturned - 1.5) << "turned " << turned << " dB, unturned " << unturned << " dB";
}

// ---- TGA -------------------------------------------------------------------

class TgaRead : public testing::TestWithParam<Tga> {};

TEST_P(TgaRead, DecodesAsWritten)
{
    const Tga t = GetParam();
    QImage source(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)  // runs along the first row, for RLE's run packets
            source.setPixel(x, y,
                            y == 0 ? qRgba(248, 0, 8, 255) : qRgba(x * 36, y * 60, 200 - x * 8, x == 3 ? 0 : 255));
    QImage image = source;
    if ((t.type & 7) == 1)
        image = source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    if ((t.type & 7) == 3)
        image = source.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Indexed8);
    const QByteArray file = TgaFile(image, t);
    const decoder::Result probe = Decode(file, {Use::Probe, QSize(7, 5)});
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.format, "tga");
    EXPECT_EQ(probe.natural, QSize(7, 5));
    const QImage read = Natural(file);
    ASSERT_EQ(read.size(), QSize(7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            QRgb want = image.pixel(x, y);
            if ((t.type & 7) == 3)
                want = qRgb(qRed(want), qRed(want), qRed(want));
            if (t.bits == 16) {  // five bits a channel, widened; one of alpha
                const auto five = [](int c) { return (c >> 3) << 3 | (c >> 3) >> 2; };
                want = qRgba(five(qRed(want)), five(qGreen(want)), five(qBlue(want)), qAlpha(want) > 127 ? 255 : 0);
            }
            if (t.bits != 32 && t.bits != 16)
                want |= 0xff000000u;
            if (qAlpha(want) == 0)
                want = 0;
            const QRgb got = qAlpha(read.pixel(x, y)) == 0 ? 0 : read.pixel(x, y);
            EXPECT_EQ(got, want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TgaRead,
                         testing::Values(Tga{2, 24, false, false}, Tga{2, 32, true, true}, Tga{2, 16, false, false},
                                         Tga{10, 24, false, true}, Tga{10, 32, true, false}, Tga{1, 8, false, false},
                                         Tga{9, 8, true, false}, Tga{3, 8, false, false}, Tga{11, 8, true, true}),
                         [](const auto& info) {
                             const Tga& t = info.param;
                             return "Type" + std::to_string(t.type) + "Bits" + std::to_string(t.bits) +
                                    (t.topDown ? "TopDown" : "BottomUp") + (t.footer ? "Footer" : "");
                         });

// TGA's header has no magic bytes: files that are not one are not taken for
// one, and one whose rows the file lacks is not either.
TEST(Tga, WeakHeadersAreNotTaken)
{
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QByteArray whole = TgaFile(image, {2, 24, false, false});
    EXPECT_NE(Decode(whole.left(whole.size() - 3), {Use::Probe, QSize(7, 5)}).format, "tga");
    QByteArray badDepth = whole;
    badDepth[16] = 20;
    EXPECT_NE(Decode(badDepth, {Use::Probe, QSize(7, 5)}).error, "");
    for (const char* format : {"png", "bmp", "jpeg", "tiff", "ico", "webp"})
        EXPECT_NE(Decode(Encoded(image, format), {Use::Probe, QSize(7, 5)}).format, "tga") << format;
}

// A cut-short RLE file shows what it holds, with a warning.
TEST(Tga, RleCutShortWarns)
{
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    const QByteArray file = TgaFile(image, {10, 24, true, false});
    const decoder::Result r = Decode(file.left(file.size() - 4), {Use::Natural, {}});
    EXPECT_EQ(r.error, "");
    EXPECT_NE(r.warning, "");
    EXPECT_EQ(r.image.pixel(0, 0), qRgb(1, 2, 3));
}

// ---- PCX -------------------------------------------------------------------

struct Pcx {
    int bits;  // per pixel in a plane
    int planes;
};

// RLE as PC Paintbrush wrote it: runs of up to 63, and a byte with its top
// two bits set always as a run, of one if need be.
QByteArray PcxRle(const QByteArray& plain)
{
    QByteArray out;
    for (qsizetype k = 0; k < plain.size();) {
        qsizetype n = 1;
        while (k + n < plain.size() && n < 63 && plain[k + n] == plain[k])
            ++n;
        if (n > 1 || (static_cast<unsigned char>(plain[k]) & 0xc0) == 0xc0)
            out += char(0xc0 | n);
        out += plain[k];
        k += n;
    }
    return out;
}

// `image` (indexed, or 32 bits for 3 planes) as a PCX.
QByteArray PcxFile(const QImage& image, const Pcx& p)
{
    const int lineBytes = ((image.width() * p.bits + 7) / 8 + 1) / 2 * 2;  // even, as the format asks
    QByteArray b;
    b += char(10);
    b += char(5);
    b += char(1);
    b += char(p.bits);
    for (const int v : {0, 0, image.width() - 1, image.height() - 1, 72, 72})
        Le(b, quint32(v), 2);
    for (int k = 0; k < 16; ++k) {
        const QRgb c = k < image.colorCount() ? image.color(k) : 0;
        b += char(qRed(c)), b += char(qGreen(c)), b += char(qBlue(c));
    }
    b += char(0);
    b += char(p.planes);
    Le(b, quint32(lineBytes), 2);
    Le(b, 1, 2);
    b += QByteArray(128 - b.size(), '\0');
    QByteArray plain;
    for (int y = 0; y < image.height(); ++y) {
        for (int plane = 0; plane < p.planes; ++plane) {
            QByteArray line(lineBytes, '\0');
            for (int x = 0; x < image.width(); ++x) {
                if (p.planes == 3) {
                    const QRgb c = image.pixel(x, y);
                    line[x] = char(plane == 0 ? qRed(c) : plane == 1 ? qGreen(c) : qBlue(c));
                } else if (p.bits == 8) {
                    line[x] = char(image.pixelIndex(x, y));
                } else if (p.bits == 4) {
                    line[x / 2] = char(line[x / 2] | image.pixelIndex(x, y) << (x % 2 ? 0 : 4));
                } else if (image.pixelIndex(x, y) >> plane & 1) {
                    line[x / 8] = char(line[x / 8] | 0x80 >> (x % 8));
                }
            }
            plain += line;
        }
    }
    b += PcxRle(plain);
    if (p.bits == 8 && p.planes == 1) {
        b += char(12);
        for (int k = 0; k < 256; ++k) {
            const QRgb c = k < image.colorCount() ? image.color(k) : 0;
            b += char(qRed(c)), b += char(qGreen(c)), b += char(qBlue(c));
        }
    }
    return b;
}

class PcxRead : public testing::TestWithParam<Pcx> {};

TEST_P(PcxRead, DecodesAsWritten)
{
    const Pcx p = GetParam();
    const QImage drawing = Drawing(37, 11);  // odd: rows padded
    QImage image = drawing;
    if (p.planes != 3) {
        QVector<QRgb> colours;
        for (int k = 0; k < (1 << (p.bits * p.planes)); ++k)
            colours.push_back(p.bits * p.planes == 1 ? (k ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                                                     : qRgb(k * 37 % 256, 255 - k * 11 % 256, k * 91 % 256));
        image = drawing.convertToFormat(QImage::Format_Indexed8, colours);
    }
    const QByteArray file = PcxFile(image, p);
    const decoder::Result probe = Decode(file, {Use::Probe, QSize(8, 8)});
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.format, "pcx");
    EXPECT_EQ(probe.natural, image.size());
    const QImage read = Natural(file);
    ASSERT_EQ(read.size(), image.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(read.pixel(x, y), image.pixel(x, y) | 0xff000000u) << x << "," << y;
    const decoder::Result cut = Decode(file.left(128 + (file.size() - 128) / 3), {Use::Natural, {}});
    EXPECT_EQ(cut.error, "");
    EXPECT_NE(cut.warning, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PcxRead, testing::Values(Pcx{1, 1}, Pcx{1, 4}, Pcx{4, 1}, Pcx{8, 1}, Pcx{8, 3}),
                         [](const auto& info) {
                             return "Bits" + std::to_string(info.param.bits) + "Planes" +
                                    std::to_string(info.param.planes);
                         });

// ---- ICO -------------------------------------------------------------------

// Qt's writer writes one image an icon; the directories of several are joined.
QByteArray Icon(const std::vector<QImage>& images)
{
    std::vector<QByteArray> parts;
    for (const QImage& image : images)
        parts.push_back(Encoded(image, "ico"));
    QByteArray head("\0\0\1\0", 4), data;
    Le(head, quint32(images.size()), 2);
    qint64 offset = 6 + 16 * qint64(images.size());
    for (const QByteArray& part : parts) {
        QByteArray entry = part.mid(6, 16);
        const QByteArray pixels = part.mid(22);
        QByteArray at;
        Le(at, quint32(offset + data.size()), 4);
        entry.replace(12, 4, at);
        head += entry;
        data += pixels;
    }
    return head + data;
}

TEST(Ico, LargestImageShown)
{
    QImage small(16, 16, QImage::Format_ARGB32), large(48, 48, QImage::Format_ARGB32),
        mid(32, 32, QImage::Format_ARGB32);
    small.fill(Qt::red);
    large.fill(Qt::blue);
    mid.fill(Qt::green);
    for (const QByteArray& icon : {Icon({small, large, mid}), Icon({large, small})}) {
        const decoder::Result probe = Decode(icon, {Use::Probe, QSize(8, 8)});
        EXPECT_EQ(probe.format, "ico");
        EXPECT_EQ(probe.natural, QSize(48, 48));
        const QImage image = Natural(icon);
        ASSERT_EQ(image.size(), QSize(48, 48));
        EXPECT_EQ(image.pixel(24, 24), qRgb(0, 0, 255));
        EXPECT_EQ(Thumbnail(icon, QSize(12, 12)).size(), QSize(12, 12));
    }
}

// ---- Formats refused -------------------------------------------------------

struct Refused {
    const char* name;
    QByteArray bytes;
    std::string message;
};

class RefusedFormat : public testing::TestWithParam<Refused> {};

// What the stderr line and velora-check say: the same for a probe and a decode.
TEST_P(RefusedFormat, SaysWhatToDo)
{
    for (const Use use : {Use::Probe, Use::Thumbnail, Use::Natural}) {
        const decoder::Result r = Decode(GetParam().bytes, {use, QSize(8, 8)});
        EXPECT_TRUE(r.image.isNull());
        EXPECT_EQ(r.error, GetParam().message) << "use " << int(use);
    }
}

QByteArray Padded(const QByteArray& head)
{
    return head + QByteArray(200, '\x11');
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedFormat,
    testing::Values(
        Refused{"Svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                "SVG drawings are not supported; save it as PNG"},
        Refused{"Psd", Padded("8BPS\0\1"), "Photoshop documents (PSD) are not supported; save the picture as PNG"},
        Refused{"Icns", Padded("icns\0\0\1\0"), "Mac icons (ICNS) are not supported; convert it to PNG"},
        Refused{"Jpeg2000", Padded(QByteArray("\0\0\0\x0cjP  \r\n\x87\n", 12)),
                "JPEG 2000 pictures are not supported; convert it to JPEG or PNG"},
        Refused{"Xpm", "/* XPM */\nstatic char* x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n",
                "X Window pictures (XPM, XBM) are not supported; convert it to PNG"},
        Refused{"Ppm", "P6\n1 1\n255\n\1\2\3", "Netpbm pictures (PBM, PGM, PPM) are not supported; convert it to PNG"},
        Refused{"Cursor", Padded(QByteArray("\0\0\2\0\1\0", 6)), "cursors (CUR) are not supported; convert it to PNG"},
        Refused{"Text", "just some words\n",
                "not a picture the program reads (AVIF, BMP, GIF, HEIC, ICO, JPEG, JPEG XL, PCX, PNG, TGA, TIFF "
                "or WebP)"}),
    [](const auto& info) { return info.param.name; });

// ---- Through the confined decoder ------------------------------------------

// The new formats and fixes where the program decodes: in velora-decoder,
// confined, its readers loaded before. A reader that needs a forbidden call
// there kills the decoder, and the picture comes back empty.
TEST(ConfinedDecoder, ShowsTheNewFormats)
{
    static int argc = 1;
    static char name[] = "formats";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    const fixtures::Scratch scratch;
    QImage drawing = Drawing(120, 90);
    QImage rgba = drawing.convertToFormat(QImage::Format_ARGB32);
    scratch.Write("a.tga", TgaFile(drawing, {10, 24, false, false}));
    scratch.Write("a.ico", Icon({drawing.scaled(16, 16), drawing.scaled(64, 48)}));
    scratch.Write("a.bmp", BmpV3(rgba, 56));
    scratch.Write("a.png", PngWithExif(drawing, 6));
    scratch.Write("a8.bmp", Encoded(drawing.convertToFormat(QImage::Format_Indexed8), "bmp"));
    scratch.Write("a.psd", Padded("8BPS\0\1"));
    scratch.Write("a.pcx", PcxFile(drawing, {8, 3}));
    struct Case {
        const char* path;
        QSize natural;
    };
    for (const Case& c : {Case{"a.tga", {120, 90}}, Case{"a.ico", {64, 48}}, Case{"a.bmp", {120, 90}},
                          Case{"a.png", {90, 120}}, Case{"a8.bmp", {120, 90}}, Case{"a.pcx", {120, 90}}}) {
        EXPECT_EQ(toolkit::LoadPicture(c.path).toImage().size(), c.natural) << c.path;
        EXPECT_EQ(toolkit::LoadPicture(c.path, QSize(40, 30)).toImage().size(), QSize(40, 30)) << c.path;
    }
    const QImage thumbnail = toolkit::LoadPicture("a8.bmp", QSize(40, 30)).toImage();
    EXPECT_GT(Psnr(thumbnail, drawing.scaled(40, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 30);
    const fixtures::StderrLines stderrLines;
    EXPECT_TRUE(toolkit::LoadPicture("a.psd").toImage().isNull());
    EXPECT_EQ(stderrLines.Lines().join('\n').toStdString(),
              "velora: cannot show picture \"a.psd\": Photoshop documents (PSD) are not supported; save the picture "
              "as PNG");
}

}  // namespace
