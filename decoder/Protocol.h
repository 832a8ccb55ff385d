// What the program and a decoder process say to each other over their socket
// (SOCK_SEQPACKET: one message a datagram). The bytes of a picture go in a
// sealed memfd with the request; the pixels come back in a memfd with the
// reply. The program trusts no reply: CheckReply before a pixel is read.
#pragma once

#include "decoder/Decode.h"

#include <cstdint>
#include <string>

namespace decoder {

// The decoder's end of the socket: the descriptor it is started with.
inline constexpr int ChannelFd = 3;

inline constexpr std::uint32_t HelloMagic = 0x564c4831;    // "VLH1"
inline constexpr std::uint32_t RequestMagic = 0x564c5131;  // "VLQ1"
inline constexpr std::uint32_t ReplyMagic = 0x564c5231;    // "VLR1"
inline constexpr std::uint32_t ForkMagic = 0x564c4631;     // "VLF1"

// Asks the first decoder process for one more (see Forks.h); the answer is the
// same message with the new process's id, its channel sent with it, or the
// errno of why there is none.
struct ForkMessage {
    std::uint32_t magic = ForkMagic;
    std::int32_t pid = -1;
    std::int32_t error = 0;
};

// Sent once the decoder is confined, before its first request.
struct Hello {
    std::uint32_t magic = HelloMagic;
    std::int32_t filtered = 0;     // 1: the system-call filter is on
    std::int32_t filterError = 0;  // else why not: an errno; 0 when it was left off on purpose
    std::int32_t landlock = 0;     // the Landlock ABI that denies it the file system; 0: none
};

struct RequestMessage {
    std::uint32_t magic = RequestMagic;
    Use use = Use::Natural;
    std::int32_t width = -1, height = -1;
    std::int64_t maxPixels = MaxShownPixels;
    std::int64_t byteCount = 0;  // the bytes of the picture in the memfd sent with it
};

struct ReplyMessage {
    std::uint32_t magic = ReplyMagic;
    std::int32_t naturalWidth = -1, naturalHeight = -1;
    // The pixels, in the memfd sent with the reply; none when width is 0.
    std::int32_t width = 0, height = 0;
    std::int32_t format = 0;  // a QImage::Format
    std::int64_t stride = 0;
    char formatName[8] = {};
    char error[240] = {};
    char warning[240] = {};
};

RequestMessage ToMessage(const Request& request, qint64 byteCount);
Request FromMessage(const RequestMessage& message);

// The reply for `result`; its pixels are sent apart.
ReplyMessage ToMessage(const Result& result);

// Whether `reply` answers `request` with pixels that lie within
// `mappedBytes` (the size of the memfd that came with it; -1 for none):
// sizes, format and stride. Sets what the reply says in `out`, without
// pixels, and why it is refused in `error`.
bool CheckReply(const Request& request, const ReplyMessage& reply, qint64 mappedBytes, Result& out, std::string& error);

// The bytes a row of `width` pixels of `format` takes at least; 0 for a
// format a reply may not carry (one with a colour table, or none Qt knows).
qint64 RowBytes(std::int32_t format, std::int32_t width);

}  // namespace decoder
