// Pictures for the format tests, made byte by byte where Qt writes no such
// file (TGA, PCX, 16-bit and 56-byte-header BMP, icons of several sizes,
// EXIF blocks in PNG, WebP and JPEG), and the measures the tests take.
#pragma once

#include "decoder/Decode.h"
#include "tests/toolkit/PictureFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRect>
#include <QVector>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace files {

using decoder::Decode;
using decoder::Use;

// ---- Bytes of our own making ----------------------------------------------

inline void Le(QByteArray& b, quint32 v, int n)
{
    for (int k = 0; k < n; ++k)
        b += char(v >> (8 * k) & 0xff);
}

inline void Be(QByteArray& b, quint32 v, int n)
{
    for (int k = n - 1; k >= 0; --k)
        b += char(v >> (8 * k) & 0xff);
}

inline QByteArray Encoded(const QImage& image, const char* format, int quality = -1)
{
    return fixtures::Encoded(image, format, quality);
}

// A little-endian TIFF block with one directory holding the orientation tag.
inline QByteArray Exif(int orientation)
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

inline quint32 Crc(const QByteArray& bytes)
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
inline QByteArray PngWithExif(const QImage& image, int orientation)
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
inline QByteArray WebpWithExif(const QImage& image, int orientation)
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
inline QByteArray JpegWithExif(const QImage& image, int orientation)
{
    const QByteArray jpeg = Encoded(image, "jpeg", 90);
    const QByteArray body = QByteArray("Exif\0\0", 6) + Exif(orientation);
    QByteArray app1("\xff\xe1");
    Be(app1, quint32(body.size() + 2), 2);
    return jpeg.left(2) + app1 + body + jpeg.mid(2);
}

// A BMP of 16-bit pixels: 5-5-5 plainly, 5-6-5 by its masks.
inline QByteArray Bmp16(const std::vector<quint16>& pixels, bool rgb565)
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
inline QByteArray BmpV3(const QImage& image, int infoBytes)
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
inline QByteArray Gif(QSize screen, QRect frame)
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

inline QByteArray TgaPixel(QRgb c, int bits)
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
inline QByteArray TgaFile(const QImage& image, const Tga& t)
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

inline double Psnr(const QImage& a, const QImage& b)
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
inline QImage Drawing(int width, int height)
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

inline QImage Thumbnail(const QByteArray& bytes, QSize size)
{
    return Decode(bytes, {Use::Thumbnail, size}).image;
}

inline QImage Natural(const QByteArray& bytes)
{
    const decoder::Result r = Decode(bytes, {Use::Natural, {}});
    EXPECT_EQ(r.error, "");
    return r.image.convertToFormat(QImage::Format_ARGB32);
}

// ---- PCX -------------------------------------------------------------------

struct Pcx {
    int bits;  // per pixel in a plane
    int planes;
};

// RLE as PC Paintbrush wrote it: runs of up to 63, and a byte with its top
// two bits set always as a run, of one if need be.
inline QByteArray PcxRle(const QByteArray& plain)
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
inline QByteArray PcxFile(const QImage& image, const Pcx& p)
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

// Qt's writer writes one image an icon; the directories of several are joined.
inline QByteArray Icon(const std::vector<QImage>& images)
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

inline QByteArray Padded(const QByteArray& head)
{
    return head + QByteArray(200, '\x11');
}

}  // namespace files
