/*
 * Recognises TGA files and decodes them from bytes in memory. The public functions all start with
 * Parse, so they agree on what counts as a TGA, and its size check lets ReadTga read the colour
 * map without testing bounds again. ReadTga then walks the pixel data once: `pixel` turns stored
 * bytes into a colour and `put` places it, moving from row to row.
 */
#include "decoder/Tga.h"

#include <algorithm>
#include <new>
#include <vector>

namespace decoder {

namespace {

constexpr int HeaderBytes = 18;

// In `type` the low three bits give the kind and 8 marks RLE: 10 is kind 2, compressed.
struct TgaHeader {
    int idLength, mapType, type, mapFirst, mapLength, mapBits, width, height, bits, descriptor;
    bool mapped() const { return (type & 7) == 1; }
    bool grey() const { return (type & 7) == 3; }
    bool rle() const { return type & 8; }
    int alphaBits() const { return descriptor & 15; }
    qint64 mapBytes() const { return mapType ? qint64(mapLength) * ((mapBits + 7) / 8) : 0; }
    // With no id and 256 map entries of 24 bits, 18 + 0 + 768 = 786. A map in a file that is not
    // colour-mapped is skipped the same way.
    qint64 pixelStart() const { return HeaderBytes + idLength + mapBytes(); }
};

int Byte(const QByteArray& b, qsizetype at)
{
    return static_cast<unsigned char>(b[at]);
}

// Low byte first: 0x40 0x01 is 320. The caller makes sure both bytes exist.
int Word(const QByteArray& b, qsizetype at)
{
    return Byte(b, at) | Byte(b, at + 1) << 8;
}

bool TrueColourBits(int bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The header, when it is one of a TGA this reader decodes.
bool Parse(const QByteArray& b, TgaHeader& h)
{
    if (b.size() < HeaderBytes)
        return false;
    h = {Byte(b, 0), Byte(b, 1),  Byte(b, 2),  Word(b, 3),  Word(b, 5),
         Byte(b, 7), Word(b, 12), Word(b, 14), Byte(b, 16), Byte(b, 17)};
    const int kind = h.type & 7;
    if (h.mapType > 1 || (h.type & ~8) == 0 || kind > 3 || h.width == 0 || h.height == 0)
        return false;
    if (h.descriptor & 0xc0)  // interleaved rows: never written since the 1980s
        return false;
    if (h.mapType ? !TrueColourBits(h.mapBits) || h.mapLength == 0 : h.mapLength != 0)
        return false;
    if (h.mapped() ? h.mapType != 1 || h.bits != 8 : h.grey() ? h.bits != 8 : !TrueColourBits(h.bits))
        return false;
    if (h.alphaBits() > 8)
        return false;
    // The length of RLE data is unknown before decoding, so one byte is enough here and ReadTga
    // watches for the end.
    const qint64 rows = h.rle() ? 1 : qint64(h.width) * h.height * ((h.bits + 7) / 8);
    return b.size() >= h.pixelStart() + rows;
}

// One stored pixel (or colour map entry) of `bits` at `p` as a colour.
QRgb Colour(const unsigned char* p, int bits, bool alpha)
{
    switch (bits) {
    case 8:
        return qRgb(p[0], p[0], p[0]);
    case 15:
    case 16: {
        const int v = p[0] | p[1] << 8;
        // Five bits made eight by repeating their top bits: 31 is 255.
        const auto widen = [](int c) { return c << 3 | c >> 2; };
        // Red is in the high five bits: 0x7C00 gives red 255, green and blue 0. With `alpha` its
        // clear top bit makes it transparent. In between, 16 widens to 128 | 4 = 132.
        return qRgba(widen(v >> 10 & 31), widen(v >> 5 & 31), widen(v & 31), !alpha || (v & 0x8000) ? 255 : 0);
    }
    case 24:
        return qRgb(p[2], p[1], p[0]);
    default:
        return qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
    }
}

}  // namespace

bool IsTga(const QByteArray& bytes)
{
    TgaHeader header;
    return Parse(bytes, header);
}

QSize TgaSize(const QByteArray& bytes)
{
    TgaHeader h;
    return Parse(bytes, h) ? QSize(h.width, h.height) : QSize();
}

QImage ReadTga(const QByteArray& bytes, qint64 limitBytes, Result& result)
{
    TgaHeader h;
    // The limit is on the decoded size, 4 bytes a pixel whatever the file stores, and is tested
    // before anything is allocated.
    if (!Parse(bytes, h) || qint64(h.width) * h.height * 4 > limitBytes) {
        result.error = Unreadable;
        return {};
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 size = bytes.size();
    // Only 16-bit and 32-bit colours have room for alpha; in a mapped file the map's entries
    // decide, not the 8-bit indices.
    const bool alpha =
        h.alphaBits() > 0 && (h.mapped() ? h.mapBits : h.bits) >= 16 && (h.mapped() ? h.mapBits : h.bits) != 24;
    std::vector<QRgb> map;
    if (h.mapped()) {
        const int entry = (h.mapBits + 7) / 8;
        // Indices count from 0, so a map of 240 entries starting at 16 takes 256 places, the first
        // 16 black.
        map.assign(std::size_t(h.mapFirst + h.mapLength), qRgb(0, 0, 0));
        for (int k = 0; k < h.mapLength; ++k)
            map[std::size_t(h.mapFirst + k)] = Colour(data + HeaderBytes + h.idLength + k * entry, h.mapBits, alpha);
    }
    QImage image(h.width, h.height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    // Pixels that a short RLE file never reaches keep this fill.
    image.fill(alpha ? Qt::transparent : Qt::black);
    const int step = (h.bits + 7) / 8;
    const auto pixel = [&](const unsigned char* p) {
        if (!h.mapped())
            return Colour(p, h.bits, alpha);
        // An index past the map's end gives black instead of a read outside it.
        return p[0] < map.size() ? map[p[0]] : qRgb(0, 0, 0);
    };
    // Rows are stored bottom up unless the descriptor says top down; columns
    // right to left where it says so.
    const bool topDown = h.descriptor & 0x20, rightToLeft = h.descriptor & 0x10;
    const qint64 count = qint64(h.width) * h.height;
    const auto row = [&](int y) { return reinterpret_cast<QRgb*>(image.scanLine(topDown ? y : h.height - 1 - y)); };
    int x = 0, y = 0;
    QRgb* line = row(0);
    // Packets may run across row ends, since the wrap happens here. After the last pixel `line`
    // stays on the last row, so `put` must not be called again; the `n < count` tests see to that.
    const auto put = [&](QRgb colour) {
        line[rightToLeft ? h.width - 1 - x : x] = colour;
        if (++x == h.width && ++y < h.height) {
            x = 0;
            line = row(y);
        }
    };
    qint64 at = h.pixelStart(), n = 0;
    // Goes on only if a packet's count byte, when there is one, and at least one pixel still fit.
    while (n < count && at + (h.rle() ? 1 : 0) + step <= size) {
        // Uncompressed, the rest is one packet of that many pixels.
        qint64 run = count - n;
        bool repeat = false;
        if (h.rle()) {
            // A packet: a count, then one pixel repeated or that many pixels.
            repeat = data[at] & 0x80;
            run = (data[at] & 0x7f) + 1;
            ++at;
        }
        for (qint64 k = 0; k < run && n < count; ++k, ++n) {
            if (at + step > size)
                break;
            put(pixel(data + at));
            // A repeated pixel is passed once, after its last use: with 3-byte pixels, 0x83 writes
            // four and moves on 1 + 3 bytes, while 0x03 writes four and moves on 1 + 12.
            if (!repeat || k + 1 == run)
                at += step;
        }
    }
    // Only RLE files get here short of pixels: Parse refuses an uncompressed one that lacks any.
    if (n < count)
        result.warning = "the file ends before its last pixels: they are left empty";
    return image;
}

}  // namespace decoder
