/*
 * Builds the bytes of picture files, whole or damaged, for tests to write to disk. The pixels
 * usually come from Noise; they go through Qt's writers or through hand-made PNG, GIF and BMP
 * writers, and Cut then shortens the result. The hand-made writers append to a QByteArray through
 * Append, which fixes the byte order: big-endian for PNG, little-endian for GIF and BMP. No state
 * is kept between calls, so the same input gives the same bytes.
 */
#include "tests/checker/BrokenPictures.h"

#include "tests/toolkit/PictureFixtures.h"

#include <QBuffer>
#include <QImageWriter>

#include <array>
#include <cstdint>

namespace broken {

namespace {

// Writes the lowest `bytes` bytes of `value`, at most 4. For 0x0102 in 2 bytes, big-endian gives
// 01 02 and little-endian 02 01.
void Append(QByteArray& out, std::uint32_t value, int bytes, bool bigEndian)
{
    for (int k = 0; k < bytes; ++k) {
        const int shift = 8 * (bigEndian ? bytes - 1 - k : k);
        out += char((value >> shift) & 0xFF);
    }
}
void Big32(QByteArray& out, std::uint32_t value)
{
    Append(out, value, 4, true);
}
void Little(QByteArray& out, std::uint32_t value, int bytes)
{
    Append(out, value, bytes, false);
}

std::uint32_t Crc32(const QByteArray& data)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : data) {
        c ^= static_cast<unsigned char>(b);
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// A zlib stream: qCompress puts the length in front of one.
QByteArray Zlib(const QByteArray& data)
{
    return qCompress(data).mid(4);
}

// The rows of one PNG pass: every `dx`-th pixel from `x0` of every `dy`-th row
// from `y0`, each row after its filter byte (none).
QByteArray PngPass(const QImage& image, int x0, int y0, int dx, int dy)
{
    QByteArray rows;
    // A pass without columns must add nothing, not even filter bytes. An image 4 wide has no pixel
    // in the pass that starts at x 4.
    if (x0 >= image.width())
        return rows;
    for (int y = y0; y < image.height(); y += dy) {
        rows += '\0';
        for (int x = x0; x < image.width(); x += dx) {
            const QRgb p = image.pixel(x, y);
            rows += char(qRed(p));
            rows += char(qGreen(p));
            rows += char(qBlue(p));
        }
    }
    return rows;
}

}  // namespace

QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed repeats the same picture on each run. It must not be 0, since xorshift never
    // leaves 0.
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            image.setPixel(x, y, qRgb(int(state & 0xFF), (x * 4) & 0xFF, (y * 4) & 0xFF));
        }
    }
    return image;
}

QByteArray Encoded(const QImage& image, const char* format)
{
    return fixtures::Encoded(image, format, -1);
}

QByteArray Cut(const QByteArray& bytes)
{
    // Multiplies before dividing, so 101 bytes give 606 / 10 = 60.
    return bytes.left(bytes.size() * 6 / 10);
}

QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    Big32(chunk, std::uint32_t(data.size()));
    // The checksum covers type and data, while the length written above counts the data alone.
    const QByteArray body = QByteArray(type) + data;
    chunk += body;
    Big32(chunk, Crc32(body));
    return chunk;
}

QByteArray Png(const QImage& image, bool interlaced, const QByteArray& chunks)
{
    QByteArray header;
    Big32(header, std::uint32_t(image.width()));
    Big32(header, std::uint32_t(image.height()));
    header += QByteArray::fromRawData("\x08\x02\x00\x00", 4);  // 8 bits, RGB, deflate, no filter
    header += char(interlaced ? 1 : 0);
    QByteArray pixels;
    if (interlaced) {
        static constexpr std::array<std::array<int, 4>, 7> Adam7 = {
            {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
        for (const auto& [x0, y0, dx, dy] : Adam7)
            pixels += PngPass(image, x0, y0, dx, dy);
    } else {
        pixels = PngPass(image, 0, 0, 1, 1);
    }
    return QByteArray("\x89PNG\r\n\x1a\n") + PngChunk("IHDR", header) + chunks + PngChunk("IDAT", Zlib(pixels)) +
           PngChunk("IEND", {});
}

QByteArray Gif(const QImage& image)
{
    QByteArray gif("GIF89a");
    Little(gif, std::uint32_t(image.width()), 2);
    Little(gif, std::uint32_t(image.height()), 2);
    // The explicit length is needed because the bytes hold zeros, which would end a C string.
    gif += QByteArray::fromRawData("\xF6\x00\x00", 3);  // a table of 128 colours; background 0
    for (int k = 0; k < 128; ++k)
        gif += QByteArray(3, char(k * 2));
    gif += ',';
    Little(gif, 0, 4);  // at the screen's corner
    Little(gif, std::uint32_t(image.width()), 2);
    Little(gif, std::uint32_t(image.height()), 2);
    gif += '\0';
    // Codes of 8 bits from a code size of 7: each a byte, a clear code before
    // the table would grow past them.
    constexpr char Clear = char(128), End = char(129);
    QByteArray codes;
    int run = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The table starts at 130 and gains 99 entries from 100 codes, reaching 229, so codes
            // stay within 8 bits.
            if (run++ % 100 == 0)
                codes += Clear;
            // Halving the grey gives an index from 0 to 127; grey 201 becomes entry 100, which the
            // table shows as 200.
            codes += char(qGray(image.pixel(x, y)) / 2);
        }
    }
    codes += End;
    gif += char(7);
    // A block's length is one byte, hence 255 at most; the zero length after the loop ends the
    // list.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    gif += '\0';
    return gif + ';';
}

QByteArray BmpV3(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    constexpr std::uint32_t Headers = 14 + 56;
    // Rows of 4-byte pixels need no padding. An 8 x 8 image has 256 bytes of pixels and a file of
    // 70 + 256 = 326.
    const std::uint32_t pixels = std::uint32_t(argb.width() * argb.height() * 4);
    QByteArray bmp("BM");
    Little(bmp, Headers + pixels, 4);
    Little(bmp, 0, 4);
    Little(bmp, Headers, 4);
    Little(bmp, 56, 4);
    Little(bmp, std::uint32_t(argb.width()), 4);
    Little(bmp, std::uint32_t(argb.height()), 4);  // bottom up
    Little(bmp, 1, 2);
    Little(bmp, 32, 2);
    Little(bmp, 3, 4);  // bit fields
    Little(bmp, pixels, 4);
    Little(bmp, 2835, 4);
    Little(bmp, 2835, 4);
    Little(bmp, 0, 4);
    Little(bmp, 0, 4);
    for (const std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        Little(bmp, mask, 4);
    for (int y = argb.height() - 1; y >= 0; --y)
        for (int x = 0; x < argb.width(); ++x)
            Little(bmp, argb.pixel(x, y), 4);
    return bmp;
}

}  // namespace broken
