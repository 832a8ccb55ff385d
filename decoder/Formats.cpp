#include "decoder/Formats.h"

#include "decoder/Pcx.h"
#include "decoder/Tga.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace decoder {

namespace {

// The formats shown, by the decoder's name and as the messages name them:
// Qt's readers', those read here (TGA, PCX) and the phones' (Heif.h, Jxl.h).
// The other readers Qt may have installed are left out: the ICNS one reserves
// whatever length a file's table claims (4 GB for a few bytes) before it
// reads a pixel.
struct Shown {
    const char* format;
    const char* name;
};
constexpr Shown ShownFormats[] = {
    {"avif", "AVIF"},   {"bmp", "BMP"}, {"gif", "GIF"}, {"heic", "HEIC"}, {"ico", "ICO"},   {"jpeg", "JPEG"},
    {"jxl", "JPEG XL"}, {"pcx", "PCX"}, {"png", "PNG"}, {"tga", "TGA"},   {"tiff", "TIFF"}, {"webp", "WebP"},
};

// An icon directory: its type, a count of images, and each entry's pixels
// after the directory and within the file. (Qt's check takes any file that
// begins as one; TGA files begin alike, as cursors.)
bool Ico(const QByteArray& b)
{
    const auto word = [&](qsizetype at) {
        return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
    };
    if (b.size() < 22 || !b.startsWith(QByteArray("\0\0\1\0", 4)))
        return false;
    const qint64 count = word(4), end = 6 + 16 * count;
    if (count == 0 || end > b.size())
        return false;
    for (qint64 k = 0; k < count; ++k) {
        const qsizetype at = qsizetype(6 + 16 * k);
        const qint64 size = word(at + 8) | qint64(word(at + 10)) << 16;
        const qint64 offset = word(at + 12) | qint64(word(at + 14)) << 16;
        if (offset < end || size == 0 || offset >= b.size())
            return false;
    }
    return true;
}

// Whether `bytes` hold `magic` at `at`; its length is the array's, so that
// magic with zero bytes in it counts whole.
template <std::size_t N>
bool Starts(const QByteArray& bytes, const char (&magic)[N], qsizetype at = 0)
{
    return bytes.size() >= at + qsizetype(N - 1) && std::equal(magic, magic + N - 1, bytes.constData() + at);
}

bool Svg(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(1024).trimmed();
    return (head.startsWith("<?xml") || head.startsWith("<svg") || head.startsWith("<!DOCTYPE svg")) &&
           head.contains("<svg");
}

// Formats known by their first bytes and not shown, with what to do instead.
struct Known {
    std::function<bool(const QByteArray&)> is;
    const char* message;
};

const Known KnownFormats[] = {
    {[](const QByteArray& b) { return Starts(b, "\0\0\0\x0cjP  \r\n\x87\n") || Starts(b, "\xff\x4f\xff\x51"); },
     "JPEG 2000 pictures are not supported; convert it to JPEG or PNG"},
    {Svg, "SVG drawings are not supported; save it as PNG"},
    {[](const QByteArray& b) { return Starts(b, "8BPS"); },
     "Photoshop documents (PSD) are not supported; save the picture as PNG"},
    {[](const QByteArray& b) { return Starts(b, "icns"); }, "Mac icons (ICNS) are not supported; convert it to PNG"},
    {[](const QByteArray& b) { return Starts(b, "\0\0\x02\0"); }, "cursors (CUR) are not supported; convert it to PNG"},
    {[](const QByteArray& b) { return Starts(b, "\x8aMNG\r\n\x1a\n"); },
     "MNG animations are not supported; convert it to GIF or PNG"},
    {[](const QByteArray& b) { return Starts(b, "MAKI0"); }, "MAG pictures are not supported; convert it to PNG"},
    {[](const QByteArray& b) { return Starts(b, "DDS "); },
     "DirectDraw textures (DDS) are not supported; convert it to PNG"},
    {[](const QByteArray& b) { return Starts(b, "/* XPM */") || Starts(b, "#define "); },
     "X Window pictures (XPM, XBM) are not supported; convert it to PNG"},
    {[](const QByteArray& b) {
         return b.size() > 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' && QByteArray(" \t\r\n#").contains(b[2]);
     },
     "Netpbm pictures (PBM, PGM, PPM) are not supported; convert it to PNG"},
    {[](const QByteArray& b) { return Starts(b, "%PDF"); }, "PDF documents are not pictures; save the page as PNG"},
};

}  // namespace

QByteArray Recognised(const QByteArray& bytes)
{
    if (IsTga(bytes))
        return "tga";
    if (Ico(bytes))
        return "ico";
    if (IsPcx(bytes))
        return "pcx";
    return {};
}

bool ReadHere(const QByteArray& format)
{
    return format == "tga" || format == "pcx";
}

bool ShownFormat(const QByteArray& format)
{
    return std::any_of(std::begin(ShownFormats), std::end(ShownFormats),
                       [&](const Shown& shown) { return format == shown.format; });
}

std::string Refusal(const QByteArray& bytes)
{
    for (const Known& known : KnownFormats) {
        if (known.is(bytes))
            return known.message;
    }
    std::string names;
    for (std::size_t k = 0; k < std::size(ShownFormats); ++k)
        names += std::string(k == 0 ? "" : k + 1 == std::size(ShownFormats) ? " or " : ", ") + ShownFormats[k].name;
    return "not a picture the program reads (" + names + ")";
}

}  // namespace decoder
