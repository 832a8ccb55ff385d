#include "toolkit/DecodeBudget.h"

#include "decoder/Heif.h"
#include "decoder/Jxl.h"
#include "toolkit/Pictures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace toolkit::pictures {

namespace {

using decoder::GifScreen;
using decoder::Use;

// Sizes read from the first bytes of a file, without a decoder (which would
// complain about the bytes not yet read).
struct Frame {
    QSize size;
    bool decodesSmall = false;
    // What the decoder keeps beside the pixels: a progressive JPEG's every
    // coefficient, an AV1, HEVC or JPEG XL decoder's planes and frames.
    qint64 workBytes = 0;
};

int Word(const QByteArray& b, qsizetype at, bool bigEndian)
{
    const auto u = [&](qsizetype k) { return int(static_cast<unsigned char>(b[k])); };
    return bigEndian ? u(at) << 8 | u(at + 1) : u(at) | u(at + 1) << 8;
}

std::optional<Frame> JpegFrame(const QByteArray& b)
{
    for (qsizetype at = 2; at + 4 <= b.size();) {
        if (static_cast<unsigned char>(b[at]) != 0xFF)
            return std::nullopt;
        const int marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            at += 2;
            continue;
        }
        const int length = Word(b, at + 2, true);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            at += 2 + length;
            continue;
        }
        if (at + 12 > b.size() || length < 8)
            return std::nullopt;
        Frame f;
        f.size = QSize(Word(b, at + 7, true), Word(b, at + 5, true));
        f.decodesSmall = true;
        const int components = static_cast<unsigned char>(b[at + 9]);
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) {
            int hMax = 1, vMax = 1;
            for (int c = 0; c < components && at + 12 + 3 * c < b.size(); ++c) {
                const int sampling = static_cast<unsigned char>(b[at + 11 + 3 * c]);
                hMax = std::max(hMax, sampling >> 4);
                vMax = std::max(vMax, sampling & 15);
            }
            for (int c = 0; c < components && at + 12 + 3 * c < b.size(); ++c) {
                const int sampling = static_cast<unsigned char>(b[at + 11 + 3 * c]);
                const qint64 w = (qint64(f.size.width()) * std::max(1, sampling >> 4) / hMax + 7) / 8;
                const qint64 h = (qint64(f.size.height()) * std::max(1, sampling & 15) / vMax + 7) / 8;
                f.workBytes += w * h * 64 * 2;
            }
        }
        return f;
    }
    return std::nullopt;
}

std::optional<Frame> FrameOf(const QByteArray& b)
{
    const auto starts = [&](const char* magic) { return b.startsWith(magic); };
    // Four bytes as a side, a negative one (a BMP stored top down) by its
    // length; what no int holds counts as unknown.
    const auto side = [&](qsizetype at, bool bigEndian) {
        const std::uint32_t high = std::uint32_t(Word(b, bigEndian ? at : at + 2, bigEndian));
        const std::uint32_t low = std::uint32_t(Word(b, bigEndian ? at + 2 : at, bigEndian));
        const qint64 v = std::abs(qint64(static_cast<std::int32_t>(high << 16 | low)));
        return v > 0 && v < (qint64(1) << 30) ? int(v) : -1;
    };
    if (b.size() >= 4 && starts("\xFF\xD8\xFF"))
        return JpegFrame(b);
    if (b.size() >= 24 && starts("\x89PNG\r\n\x1A\n"))
        return Frame{{side(16, true), side(20, true)}};
    if (b.size() >= 10 && (starts("GIF87a") || starts("GIF89a")))
        return Frame{GifScreen(b)};
    if (b.size() >= 26 && starts("BM"))
        return Frame{{side(18, false), side(22, false)}};
    if (b.size() >= 12 && starts("RIFF") && b.mid(8, 4) == "WEBP")
        return Frame{{}, true};
    // Measured on 12 Mpx photos: an AVIF decode held 15 bytes a pixel at its
    // height, a JPEG XL 11, a HEIC 8; the pixels' 4 are counted apart.
    const auto workOf = [](QSize size, qint64 bytesPerPixel) {
        return size.isValid() ? qint64(size.width()) * size.height() * bytesPerPixel : 0;
    };
    if (const std::string heif = decoder::HeifFormat(b); !heif.empty()) {
        const QSize size = decoder::HeifDeclaredSize(b);
        return Frame{size, false, workOf(size, heif == "avif" ? 11 : 4)};
    }
    if (decoder::IsJxl(b)) {
        const QSize size = decoder::JxlDeclaredSize(b);
        return Frame{size, false, workOf(size, 7)};
    }
    return std::nullopt;
}

}  // namespace

// The file, the pixels
// decoded (a DCT-scaled JPEG or WebP near the size asked for, other formats
// whole), the scaled copy, a progressive JPEG's coefficients. What the header
// does not tell counts as the whole budget: such a decode runs alone.
// A JPEG decoded smaller is decoded at 1/2, 1/4 or 1/8 of its sides, at
// least the size asked for: under twice its sides, or an eighth of the
// picture's where even that is larger.
qint64 DecodeMemory(const QByteArray& head, qint64 fileSize, QSize size, Use use)
{
    const std::optional<Frame> frame = FrameOf(head);
    if (!frame || (!frame->decodesSmall && !frame->size.isValid()))
        return DecodeMemoryBudget;
    const qint64 natural = frame->size.isValid() ? qint64(frame->size.width()) * frame->size.height() : 0;
    const qint64 asked = size.isValid() ? qint64(size.width()) * size.height() : natural;
    qint64 pixels =
        use == Use::Natural || !frame->decodesSmall ? natural : std::min(natural, std::max(natural / 64, asked * 4));
    if (!frame->size.isValid())
        pixels = asked * 64;  // WebP: the header read here gives no size
    return fileSize + frame->workBytes + 4 * (pixels + asked);
}

qint64 MemoryBudget::Take(qint64 bytes)
{
    bytes = std::clamp<qint64>(bytes, 0, DecodeMemoryBudget);
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return used_ + bytes <= DecodeMemoryBudget; });
    used_ += bytes;
    return bytes;
}

void MemoryBudget::Give(qint64 bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        used_ -= bytes;
    }
    freed_.notify_all();
}

MemoryBudget& Budget()
{
    static MemoryBudget budget;
    return budget;
}

}  // namespace toolkit::pictures
