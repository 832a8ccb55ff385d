#include "decoder/Bmp.h"

#include <QBuffer>
#include <QImageReader>

#include <array>
#include <cstdlib>
#include <new>

namespace decoder {

namespace {

// The bytes an uncompressed BMP's rows take, by its header; 0 for a
// compressed one or a header too short to tell.
qint64 BmpPixelEnd(const QByteArray& b)
{
    if (b.size() < 34)
        return 0;
    const auto u = [&](qsizetype at, int n) {
        quint32 v = 0;
        for (int k = n - 1; k >= 0; --k)
            v = v << 8 | static_cast<unsigned char>(b[at + k]);
        return v;
    };
    const bool os2 = u(14, 4) == 12;
    const qint64 width = os2 ? u(18, 2) : qint64(static_cast<qint32>(u(18, 4)));
    const qint64 height = os2 ? u(20, 2) : std::abs(qint64(static_cast<qint32>(u(22, 4))));
    const qint64 bits = os2 ? u(24, 2) : u(28, 2);
    const quint32 compression = os2 ? 0 : u(30, 4);
    if ((compression != 0 && compression != 3) || width <= 0)
        return 0;
    return qint64(u(10, 4)) + (width * bits + 31) / 32 * 4 * height;
}

quint32 U32(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | static_cast<unsigned char>(b[at + k]);
    return v;
}

void Put32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = char(v >> (8 * k) & 0xff);
}

constexpr qsizetype FileHeader = 14;
constexpr quint32 V4Header = 108;

// Qt reads info headers of 12, 40, 64, 108 and 124 bytes. The 52- and 56-byte
// ones (BITMAPV2INFOHEADER, BITMAPV3INFOHEADER: a 40-byte header with its
// colour masks inside, which Adobe's programs write for BMPs with alpha) are
// a 108-byte one cut short: made one, the rest of it zero.
QByteArray KnownHeader(const QByteArray& bytes)
{
    if (bytes.size() < FileHeader + 56 || !bytes.startsWith("BM"))
        return bytes;
    const quint32 info = U32(bytes, FileHeader);
    if (info != 52 && info != 56)
        return bytes;
    QByteArray out =
        bytes.left(FileHeader + info) + QByteArray(int(V4Header - info), '\0') + bytes.mid(FileHeader + info);
    Put32(out, FileHeader, V4Header);
    const quint32 offset = U32(bytes, 10);
    if (offset >= FileHeader + info)
        Put32(out, 10, offset + (V4Header - info));
    if (U32(bytes, 30) == 6)  // BI_ALPHABITFIELDS: the masks are in the header all the same
        Put32(out, 30, 3);
    return out;
}

// Qt widens a channel of n < 8 bits by shifting it (31 of 5 bits is 248); the
// widths a BMP's masks give, from which the right values are made again.
struct Widths {
    int red = 8, green = 8, blue = 8, alpha = 8;
};

int MaskWidth(quint32 mask)
{
    if (mask == 0)
        return 8;
    while (!(mask & 1))
        mask >>= 1;
    int n = 0;
    for (; mask & 1; mask >>= 1)
        ++n;
    return mask ? 8 : n;  // not one run of bits: left as Qt reads it
}

Widths ChannelWidths(const QByteArray& b)
{
    if (b.size() < FileHeader + 40 || U32(b, FileHeader) < 40)
        return {};
    const int bits = static_cast<unsigned char>(b[28]) | static_cast<unsigned char>(b[29]) << 8;
    const quint32 compression = U32(b, 30);
    if (bits == 16 && compression == 0)
        return {5, 5, 5, 8};
    if ((bits != 16 && bits != 32) || compression != 3 || b.size() < 70)
        return {};
    // The masks follow a 40-byte header, and lie at the same place in longer ones.
    return {MaskWidth(U32(b, 54)), MaskWidth(U32(b, 58)), MaskWidth(U32(b, 62)),
            U32(b, FileHeader) >= 56 ? MaskWidth(U32(b, 66)) : 8};
}

// Qt's value of an n-bit channel, v << (8 - n), made v with its top bits
// repeated below it: 31 of 5 bits is 255.
int Widened(int shifted, int n)
{
    const int v = shifted >> (8 - n);
    int out = 0, filled = 0;
    for (; filled < 8; filled += n)
        out = out << n | v;
    return out >> (filled - 8);
}

void Widen(QImage& image, const Widths& w)
{
    if ((w.red == 8 && w.green == 8 && w.blue == 8 && w.alpha == 8) || image.depth() != 32)
        return;
    const auto table = [](int n) {
        std::array<uchar, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[c] = uchar(n < 8 ? Widened(c, n) : c);
        return t;
    };
    const auto r = table(w.red), g = table(w.green), b = table(w.blue), a = table(w.alpha);
    const bool alpha = image.hasAlphaChannel();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(r[qRed(p)], g[qGreen(p)], b[qBlue(p)], alpha ? a[qAlpha(p)] : 255);
        }
    }
}

}  // namespace

QSize BmpSize(const QByteArray& bytes)
{
    const QByteArray known = KnownHeader(bytes);
    QBuffer buffer;
    buffer.setData(known);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "bmp").size();
}

bool BmpCutShort(const QByteArray& bytes)
{
    return bytes.size() < BmpPixelEnd(bytes);
}

// Qt's BMP reader leaves the rows a file cut short lacks, and the pixels an
// RLE file skips, as whatever the memory held: the last picture decoded,
// another character's. Given a picture of the size and format it decodes to,
// it draws onto that instead, so it gets one filled black; a reader that made
// its own (a format guessed wrong: 32 bits with alpha) is asked once more
// with that format.
QImage ReadBmp(const QByteArray& file, qint64 limitBytes, Result& result)
{
    const QByteArray bytes = KnownHeader(file);
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "bmp");
        size = reader.size();
        format = reader.imageFormat();
    }
    size.setHeight(std::abs(size.height()));  // negative: stored top down
    if (!size.isValid() || qint64(size.width()) * size.height() * 4 > limitBytes) {
        result.error = Unreadable;
        return {};
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "bmp");
        QImage image(size, format);
        if (image.isNull())
            throw std::bad_alloc();
        image.fill(image.hasAlphaChannel() ? Qt::transparent : Qt::black);
        const uchar* canvas = image.constBits();
        if (!reader.read(&image)) {
            result.error = reader.errorString().toStdString();
            return {};
        }
        if (image.constBits() == canvas) {
            if (BmpCutShort(bytes))
                result.warning = CutShortBmp;
            Widen(image, ChannelWidths(bytes));
            return image;
        }
        format = image.format();
    }
    result.error = Unreadable;
    return {};
}

}  // namespace decoder
