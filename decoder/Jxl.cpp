#include "decoder/Jxl.h"

#include "decoder/Colour.h"

#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner_cxx.h>
#include <new>

namespace decoder {

namespace {

// 16 × 16 pixels of our own (cjxl).
const char Sample[] = "\xff\x0a\x43\x40\x42\xe5\xde\x2a\x82\x01\x30\x01\xab\x72\x09\x00\x80\x0a\x95\x51\xc6\x0d\x5e\xce"
                      "\xf5\x7c\xf9\xa1\xc3\x62\xda\xc6\x75\x86\xb6\xda\xb6\xb0\x84\xb1\xd9\x5e\x18\x24\x24\x9c\x80\x37"
                      "\x5f\x23\x6a\x1e\x77\xba\xc9\x56\x26\x1d\x65\x30\x50\xca\x21\x06\x9b\xb0\x04\xa0\x92\x44\x3a\xc4"
                      "\xdd\x7e\x09\x01\x40\xe3\x09\x70\x00\x30\x00\x00\x0d\x00\x8d\x05";

constexpr const char* Damaged = "the JPEG XL data is damaged";
constexpr const char* CutShort = "the JPEG XL file ends before its picture does";

// The upright size: orientations 5 to 8 turn the picture by a quarter.
QSize Upright(const JxlBasicInfo& info)
{
    const QSize stored(int(std::min<uint32_t>(info.xsize, 1 << 30)), int(std::min<uint32_t>(info.ysize, 1 << 30)));
    return info.orientation >= JXL_ORIENT_TRANSPOSE ? stored.transposed() : stored;
}

// The pixels libjxl decodes to: an XYB picture (any lossy one) is asked for
// in sRGB, which libjxl makes from XYB itself; the others come in the
// profile the file gives, `icc`.
void ChooseColours(JxlDecoder* dec, const JxlBasicInfo& info, QByteArray& icc)
{
    if (!info.uses_original_profile) {
        JxlColorEncoding srgb{};
        srgb.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        srgb.white_point = JXL_WHITE_POINT_D65;
        srgb.primaries = JXL_PRIMARIES_SRGB;
        srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
        srgb.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
        JxlDecoderSetPreferredColorProfile(dec, &srgb);
    }
    JxlColorEncoding data{};  // a grey one's primaries are left unset
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) == JXL_DEC_SUCCESS &&
        (data.color_space == JXL_COLOR_SPACE_GRAY ||
         (data.color_space == JXL_COLOR_SPACE_RGB && data.primaries == JXL_PRIMARIES_SRGB)) &&
        data.white_point == JXL_WHITE_POINT_D65 && data.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
        return;  // sRGB already
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS)
        return;
    icc.resize(qsizetype(size));
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<uint8_t*>(icc.data()), size) != JXL_DEC_SUCCESS)
        icc.clear();
}

// A picture for libjxl to decode into, upright, 8 bits a channel.
QImage Canvas(JxlDecoder* dec, const JxlBasicInfo& info, JxlPixelFormat& format)
{
    const bool alpha = info.alpha_bits > 0;
    format = {alpha ? 4U : 3U, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};  // rows as QImage keeps them
    const QImage::Format kept = !alpha                     ? QImage::Format_RGB888
                                : info.alpha_premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                           : QImage::Format_RGBA8888;
    QImage image(Upright(info), kept);
    if (image.isNull())
        throw std::bad_alloc();
    std::size_t needed = 0;
    if (JxlDecoderImageOutBufferSize(dec, &format, &needed) != JXL_DEC_SUCCESS ||
        needed != std::size_t(image.sizeInBytes()) ||
        JxlDecoderSetImageOutBuffer(dec, &format, image.bits(), needed) != JXL_DEC_SUCCESS)
        return {};
    return image;
}

// Whether libjxl's picture after a progressive step, at 1/`ratio` of its
// detail, is as good as the whole one at `shown`.
bool DetailEnough(const JxlBasicInfo& info, std::size_t ratio, QSize shown)
{
    const QSize natural = Upright(info);
    return shown.isValid() && qint64(shown.width()) * qint64(ratio) <= natural.width() &&
           qint64(shown.height()) * qint64(ratio) <= natural.height();
}

}  // namespace

QByteArray JxlSample()
{
    return QByteArray::fromRawData(Sample, sizeof Sample - 1);
}

Result DecodeJxl(const QByteArray& bytes, const Request& request)
{
    Result result;
    result.format = "jxl";
    const JxlDecoderPtr dec = JxlDecoderMake(nullptr);
    if (!dec)
        throw std::bad_alloc();
    JxlThreadParallelRunnerPtr runner;
    if (const int threads = LibraryThreads(request.use); threads > 0) {
        runner = JxlThreadParallelRunnerMake(nullptr, std::size_t(threads));
        if (!runner || JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
            throw std::bad_alloc();
    }
    // A thumbnail or a view much smaller than the picture is decoded as far
    // as its 1/8 detail (an 8 × 8 block's mean, the DC) and no further: libjxl
    // 0.7 decodes no smaller picture, but stopping there spares about half the
    // work (a 12 Mpx photo on one thread: 1.0 s rather than 1.9 s). The
    // picture still comes at its full size, and is scaled here.
    const QSize shown = request.use == Use::Thumbnail || request.use == Use::View ? request.size : QSize();
    JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE |
                                             JXL_DEC_FRAME_PROGRESSION);
    JxlDecoderSetInput(dec.get(), reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    JxlDecoderCloseInput(dec.get());
    JxlBasicInfo info{};
    JxlPixelFormat format{};
    QByteArray icc;
    QImage image;
    for (;;) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_BASIC_INFO:
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
                result.error = Damaged;
                return result;
            }
            result.natural = Upright(info);  // libjxl turns the picture as its header says
            result.error = PixelRefusal(result.natural, bytes.size(), request);
            if (!result.error.empty() || request.use == Use::Probe)
                return result;
            break;
        case JXL_DEC_COLOR_ENCODING:
            ChooseColours(dec.get(), info, icc);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            image = Canvas(dec.get(), info, format);
            if (image.isNull()) {
                result.error = Damaged;
                return result;
            }
            break;
        case JXL_DEC_FRAME_PROGRESSION:
            if (!DetailEnough(info, JxlDecoderGetIntendedDownsamplingRatio(dec.get()), shown) ||
                JxlDecoderFlushImage(dec.get()) != JXL_DEC_SUCCESS)
                break;
            [[fallthrough]];
        case JXL_DEC_FULL_IMAGE:  // of the first frame: an animation shows that one
            result.image = ToSrgb(AsAsked(std::move(image), request), icc);  // once scaled: fewer pixels
            return result;
        case JXL_DEC_NEED_MORE_INPUT:
            result.error = CutShort;
            return result;
        case JXL_DEC_SUCCESS:  // ended without a frame
        case JXL_DEC_ERROR:
        default:
            result.error = Damaged;
            return result;
        }
    }
}

}  // namespace decoder
