/*
 * Converts requests and results to the fixed-size structs that cross the socket, and back.
 * FromMessage and the Result form of ToMessage serve the decoder's loop; CheckReply holds a reply
 * against the request it answers and the size of the memfd that came with it. RowBytes binds the
 * two ends: the decoder converts an image for which it gives 0, and CheckReply refuses such a
 * format. No state is kept between calls.
 */
#include "decoder/Protocol.h"

#include <algorithm>
#include <cstring>

namespace decoder {

namespace {

// The formats Qt's readers give, less those with a colour table (which a
// reply would have to carry): the decoder turns those into 32 bits.
struct Carried {
    QImage::Format format;
    int bits;
};
// A new entry changes both ends at once: PixelFile no longer converts that format, and CheckReply
// starts to accept it.
constexpr Carried CarriedFormats[] = {
    {QImage::Format_RGB32, 32},
    {QImage::Format_ARGB32, 32},
    {QImage::Format_ARGB32_Premultiplied, 32},
    {QImage::Format_RGB888, 24},
    {QImage::Format_BGR888, 24},
    {QImage::Format_RGBX8888, 32},
    {QImage::Format_RGBA8888, 32},
    {QImage::Format_Grayscale8, 8},
    {QImage::Format_Grayscale16, 16},
    {QImage::Format_RGBX64, 64},
    {QImage::Format_RGBA64, 64},
    {QImage::Format_RGBA64_Premultiplied, 64},
    {QImage::Format_RGBA8888_Premultiplied, 32},
};

// At most one side of a picture, so that no product of sides overflows.
constexpr std::int32_t MostSide = 1 << 24;

// Keeps at most N - 1 bytes so that the zero has room: 239 of a 300-byte error, 7 of a format
// name. The cut counts bytes, so it can fall inside a multi-byte character.
template <std::size_t N>
void Copy(char (&to)[N], const std::string& from)
{
    const std::size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// A text of the reply, which may lack its terminating zero.
template <std::size_t N>
std::string Text(const char (&from)[N])
{
    return std::string(from, strnlen(from, N));
}

bool Side(std::int32_t v, std::int32_t least)
{
    return v >= least && v <= MostSide;
}

}  // namespace

RequestMessage ToMessage(const Request& request, qint64 byteCount)
{
    RequestMessage m;
    m.use = request.use;
    m.width = request.size.width();
    m.height = request.size.height();
    m.maxPixels = request.maxPixels;
    m.byteCount = byteCount;
    return m;
}

Request FromMessage(const RequestMessage& message)
{
    Request r;
    r.use = message.use;
    r.size = QSize(message.width, message.height);
    // Bounds the number whatever arrived: 0 or less becomes 1, and more than MaxShownPixels
    // becomes MaxShownPixels.
    r.maxPixels = std::clamp<std::int64_t>(message.maxPixels, 1, MaxShownPixels);
    return r;
}

ReplyMessage ToMessage(const Result& result)
{
    ReplyMessage m;
    m.naturalWidth = result.natural.width();
    m.naturalHeight = result.natural.height();
    // A null image leaves the width at 0, as CheckReply demands of a probe or an error.
    if (!result.image.isNull()) {
        m.width = result.image.width();
        m.height = result.image.height();
        m.format = result.image.format();
        m.stride = result.image.bytesPerLine();
    }
    Copy(m.formatName, result.format);
    Copy(m.error, result.error);
    Copy(m.warning, result.warning);
    return m;
}

qint64 RowBytes(std::int32_t format, std::int32_t width)
{
    const auto it = std::find_if(std::begin(CarriedFormats), std::end(CarriedFormats),
                                 [&](const Carried& c) { return c.format == format; });
    if (it == std::end(CarriedFormats) || width < 0)
        return 0;
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words, 16 bytes.
    return (qint64(width) * it->bits + 31) / 32 * 4;
}

// The order matters: sides are bounded before they are multiplied, and the row length before it
// is. True with `out.error` set means a well-formed reply that reports a failure. On false, `out`
// may already hold the texts and the natural size.
bool CheckReply(const Request& request, const ReplyMessage& reply, qint64 mappedBytes, Result& out, std::string& error)
{
    out = {};
    const auto refuse = [&](const char* why) {
        error = std::string("the decoder's reply ") + why;
        return false;
    };
    if (reply.magic != ReplyMagic)
        return refuse("is not one");
    out.error = Text(reply.error);
    out.warning = Text(reply.warning);
    out.format = Text(reply.formatName);
    if (!out.error.empty() || request.use == Use::Probe) {
        if (reply.width != 0 || mappedBytes >= 0)
            return refuse("sends pixels it should not");
    }
    if (!out.error.empty())
        return true;
    // An invalid QSize travels as -1 by -1 and means the size is not known. A single -1 counts as
    // known, and Side then refuses it.
    const bool known = reply.naturalWidth != -1 || reply.naturalHeight != -1;
    if (known && !(Side(reply.naturalWidth, 1) && Side(reply.naturalHeight, 1)))
        return refuse("gives an impossible natural size");
    if (known)
        out.natural = QSize(reply.naturalWidth, reply.naturalHeight);
    if (request.use == Use::Probe)
        return true;
    if (!Side(reply.width, 1) || !Side(reply.height, 1))
        return refuse("gives an impossible size");
    const QSize size(reply.width, reply.height);
    switch (request.use) {
    case Use::Thumbnail:  // an EXIF turn applies after the decoder scaled it
        if (size != request.size && size != request.size.transposed())
            return refuse("is not of the size asked for");
        break;
    case Use::View:
        if (size != request.size)
            return refuse("is not of the size asked for");
        break;
    default:
        if (qint64(size.width()) * size.height() > request.maxPixels ||
            (known && (size.width() > out.natural.width() || size.height() > out.natural.height())))
            return refuse("is larger than the picture");
        break;
    }
    const qint64 row = RowBytes(reply.format, reply.width);
    if (row == 0)
        return refuse("has a format it may not carry");
    // For the 16-byte row of 5 pixels at 24 bits, multiples of 4 from 16 to 80 pass.
    if (reply.stride < row || reply.stride % 4 != 0 || reply.stride > row + 64)
        return refuse("has an impossible row length");
    // With the height at most 2^24 and the row length bounded above, this product fits 64 bits.
    if (mappedBytes < 0 || reply.stride * reply.height > mappedBytes)
        return refuse("holds fewer pixels than it claims");
    // A picture asked for whole stands for its own natural size when the decoder gave none.
    if (!known && request.use == Use::Natural)
        out.natural = size;
    return true;
}

}  // namespace decoder
