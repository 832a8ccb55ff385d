// Pictures decoded apart from the program: each in one of a pool of confined
// decoder processes (velora-decoder), one a core, so that a picture made to
// crash or take over its decoder costs that picture and nothing else.
#pragma once

#include "decoder/Decode.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace toolkit {

// Decodes `bytes` as `request` asks, in a decoder process, on the calling
// thread, which waits for it. A decoder that crashes, is stopped by its
// sandbox, runs past DecodeTimeLimit or answers with what was not asked for
// is replaced, and gives the picture's error; `fatal` then tells that the
// bytes ended a decoder. Bytes moved in are freed once they are handed over.
decoder::Result DecodeApart(QByteArray bytes, const decoder::Request& request, bool& fatal);
// The same for the first `size` bytes of the regular file open as `fd`, which
// the decoder maps and reads itself; `meanwhile` runs once it has them.
decoder::Result DecodeFileApart(int fd, qint64 size, const decoder::Request& request, bool& fatal,
                                const std::function<void()>& meanwhile = {});

// Starts the decoders in the background, so that no decode waits for one to
// start: once the program's first frame is on screen. With `wait`, returns
// once they are ready (benchmarks, which measure decodes, not starts).
void WarmDecoders(bool wait = false);

// A decode runs at most this long: a 250-megapixel picture takes a few seconds.
inline std::chrono::milliseconds DecodeTimeLimit{30'000};

// Tests and benchmarks: decode in the program itself with this (decoder::Decode,
// linked from velora_decode: the baseline the decoders are measured against,
// and fuzzing), and start the decoders with these arguments after their own.
using InProcessDecoder = decoder::Result (*)(const QByteArray& bytes, const decoder::Request& request);
inline std::atomic<InProcessDecoder> DecodeInProcess{nullptr};
inline std::vector<std::string> DecoderArguments;

}  // namespace toolkit
