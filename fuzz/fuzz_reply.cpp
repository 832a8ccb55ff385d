// Arbitrary bytes as a decoder's reply to an arbitrary request: whatever the
// reply check lets through is mapped and read whole, as the program reads it,
// from a block exactly as large as the memfd would be. AddressSanitizer ends
// the run at the first byte read outside it.
#include "decoder/Protocol.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size)
{
    T value{};
    const std::size_t n = std::min(sizeof value, size);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    decoder::Request request;
    request.use = decoder::Use(Take<std::uint8_t>(data, size) % 4);
    request.size = QSize(Take<std::uint16_t>(data, size) % 2048, Take<std::uint16_t>(data, size) % 2048);
    request.maxPixels = std::max<qint64>(1, Take<std::uint32_t>(data, size));
    // At most 4 MiB mapped; -1: no memfd came with the reply.
    const qint64 mapped = qint64(Take<std::uint32_t>(data, size) % (4u << 20)) - 1;
    const auto reply = Take<decoder::ReplyMessage>(data, size);

    decoder::Result out;
    std::string error;
    if (!decoder::CheckReply(request, reply, mapped, out, error) || reply.width == 0)
        return 0;
    std::vector<uchar> memfd(static_cast<std::size_t>(mapped));
    const QImage image(memfd.data(), reply.width, reply.height, qsizetype(reply.stride), QImage::Format(reply.format));
    // Every pixel read, as drawing it would.
    volatile std::uint64_t sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (qint64 x = 0; x < decoder::RowBytes(reply.format, reply.width); ++x)
            sum = sum + row[x];
    }
    (void)image.convertToFormat(QImage::Format_ARGB32).constBits();
    return 0;
}
