#include "decoder/Pcx.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace decoder {

namespace {

constexpr int HeaderBytes = 128;

struct PcxHeader {
    int bits, planes, width, height, lineBytes;
};

int Byte(const QByteArray& b, qsizetype at)
{
    return static_cast<unsigned char>(b[at]);
}

int Word(const QByteArray& b, qsizetype at)
{
    return Byte(b, at) | Byte(b, at + 1) << 8;
}

// The header, when it is one of a PCX this reader decodes: the tag 10, a
// version of 0 to 5 (1 was never written), RLE, and depths and planes of a
// kind the paint programs wrote.
bool Parse(const QByteArray& b, PcxHeader& h)
{
    if (b.size() <= HeaderBytes || Byte(b, 0) != 10 || Byte(b, 1) > 5 || Byte(b, 1) == 1 || Byte(b, 2) != 1)
        return false;
    const int xMin = Word(b, 4), yMin = Word(b, 6), xMax = Word(b, 8), yMax = Word(b, 10);
    h = {Byte(b, 3), Byte(b, 65), xMax - xMin + 1, yMax - yMin + 1, Word(b, 66)};
    const bool kind = (h.bits == 1 && (h.planes == 1 || h.planes == 4)) || (h.bits == 4 && h.planes == 1) ||
                      (h.bits == 8 && (h.planes == 1 || h.planes == 3));
    return kind && h.width > 0 && h.height > 0 && h.lineBytes >= (h.width * h.bits + 7) / 8;
}

// The colours of a paletted picture: 256 after the pixels (tagged 12) for
// 8 bits, else the 16 of the header; black and white for 1 bit in one plane.
std::vector<QRgb> Palette(const QByteArray& b, const PcxHeader& h)
{
    std::vector<QRgb> colours;
    if (h.bits == 1 && h.planes == 1)
        return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    if (h.bits == 8) {
        const qsizetype at = b.size() - 769;
        const bool tagged = at >= HeaderBytes && Byte(b, at) == 12;
        for (int k = 0; k < 256; ++k)
            colours.push_back(tagged ? qRgb(Byte(b, at + 1 + 3 * k), Byte(b, at + 2 + 3 * k), Byte(b, at + 3 + 3 * k))
                                     : qRgb(k, k, k));  // none: grey levels
        return colours;
    }
    for (int k = 0; k < 16; ++k)
        colours.push_back(qRgb(Byte(b, 16 + 3 * k), Byte(b, 17 + 3 * k), Byte(b, 18 + 3 * k)));
    return colours;
}

}  // namespace

bool IsPcx(const QByteArray& bytes)
{
    PcxHeader h;
    return Parse(bytes, h);
}

QSize PcxSize(const QByteArray& bytes)
{
    PcxHeader h;
    return Parse(bytes, h) ? QSize(h.width, h.height) : QSize();
}

QImage ReadPcx(const QByteArray& bytes, qint64 limitBytes, Result& result)
{
    PcxHeader h;
    if (!Parse(bytes, h) || qint64(h.width) * h.height * 4 > limitBytes) {
        result.error = Unreadable;
        return {};
    }
    const std::vector<QRgb> palette = Palette(bytes, h);
    QImage image(h.width, h.height, QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    image.fill(Qt::black);
    // Each row is its planes one after the other, every plane `lineBytes`
    // long; runs (a count byte of the top two bits set, then the byte) may
    // go on into the next row.
    const qsizetype rowBytes = qsizetype(h.lineBytes) * h.planes;
    std::vector<uchar> row(std::size_t(rowBytes), 0);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // A 256-colour file's palette is no part of its pixels.
    const qsizetype end =
        h.bits == 8 && h.planes == 1 && bytes.size() - 769 >= HeaderBytes ? bytes.size() - 769 : bytes.size();
    qsizetype at = HeaderBytes;
    int pending = 0;
    uchar value = 0;
    for (int y = 0; y < h.height; ++y) {
        for (qsizetype k = 0; k < rowBytes;) {
            if (pending > 0) {
                const qsizetype n = std::min<qsizetype>(pending, rowBytes - k);
                std::memset(row.data() + k, value, std::size_t(n));
                k += n;
                pending -= int(n);
                continue;
            }
            if (at >= end) {
                result.warning = "the file ends before its last rows: they are shown black";
                return image;
            }
            const uchar b = data[at++];
            if ((b & 0xc0) != 0xc0) {
                row[std::size_t(k++)] = b;
            } else {
                pending = b & 0x3f;  // 0: a run of none
                value = at < end ? data[at++] : 0;
            }
        }
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* plane = row.data();
        if (h.bits == 8 && h.planes == 3) {
            for (int x = 0; x < h.width; ++x)
                line[x] = qRgb(plane[x], plane[h.lineBytes + x], plane[2 * h.lineBytes + x]);
        } else if (h.bits == 8) {
            for (int x = 0; x < h.width; ++x)
                line[x] = palette[plane[x]];
        } else if (h.bits == 4) {
            for (int x = 0; x < h.width; ++x)
                line[x] = palette[(plane[x / 2] >> (x % 2 ? 0 : 4)) & 15];
        } else {
            for (int x = 0; x < h.width; ++x) {
                int index = 0;
                for (int p = 0; p < h.planes; ++p)
                    index |= (plane[p * h.lineBytes + x / 8] >> (7 - x % 8) & 1) << p;
                line[x] = palette[std::size_t(index)];
            }
        }
    }
    return image;
}

}  // namespace decoder
