// A picture's bytes made pixels, and nothing else: no file, no window, no
// word on stderr. The decoder process runs this on what it is handed; the
// program only in tests, benchmarks and fuzzers.
#pragma once

#include "decoder/Declared.h"  // GifScreen

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <string>

namespace decoder {

// Pixels one picture is decoded to at most (32 bits each: about 1 GB). A picture
// larger than that is shown at its natural size scaled down to fit, where the
// decoder can decode it smaller (JPEG, WebP); a format that can only be decoded whole
// is no picture beyond it. Thumbnails keep Qt's own, smaller limit: twenty of
// them are decoded at the same time.
inline constexpr qint64 MaxShownPixels = 250'000'000;

enum class Use : std::uint32_t {
    Thumbnail,  // decoded to the size given, within Qt's own limit
    View,       // decoded to the size given, upright
    Natural,    // decoded at the natural size, within `maxPixels`
    Probe,      // what the profile and Face Search show: the header checked as for
                // a View, decoded as a Thumbnail of the size given; no pixels kept
};

struct Request {
    Use use = Use::Natural;
    QSize size;  // for Thumbnail, View and Probe
    qint64 maxPixels = MaxShownPixels;
};

struct Result {
    QImage image;
    QSize natural;        // upright (an EXIF turn applied)
    std::string format;   // as the table of shown formats names it (Formats.cpp): "bmp", "tga", ...
    std::string error;    // why there is no picture; empty when there is one
    std::string warning;  // what is wrong with a picture shown all the same
};

// Decodes `bytes` as `request` asks. Safe in any thread; throws
// std::bad_alloc when memory runs out.
Result Decode(const QByteArray& bytes, const Request& request);

// For the readers outside Qt's (Heif.h, Jxl.h), which decode a picture whole
// and upright: why a picture of `natural` pixels (upright) in `fileBytes` bytes
// is not decoded for `request`, checked as Qt's readers' headers are; empty
// when it is decoded.
std::string PixelRefusal(QSize natural, qint64 fileBytes, const Request& request);
// The most pixels a picture in `fileBytes` bytes is decoded with for `request`,
// by the same rules.
qint64 MostPixels(qint64 fileBytes, const Request& request);
// `whole`, decoded upright at its natural size, at the size `request` asks.
QImage AsAsked(QImage whole, const Request& request);
// Threads a library may decode one picture on for `use`: none for thumbnails,
// decoded twenty at a time. Counted on the first call, which must come
// before the decoder is confined (glibc counts the cores in /sys).
int LibraryThreads(Use use);

// Qt's words when it refused such files itself.
inline constexpr const char* Unreadable = "Unable to read image data";

}  // namespace decoder
