#include "decoder/Heif.h"

#include "decoder/Colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <libheif/heif.h>
#include <memory>
#include <new>
#include <vector>

namespace decoder {

namespace {

struct Free {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};
using Context = std::unique_ptr<heif_context, Free>;
using Handle = std::unique_ptr<const heif_image_handle, Free>;

// A HEIC and an AVIF of 16 × 16 pixels, our own (heif-enc, avifenc).
const char SampleHeic[] =
    "\x00\x00\x00\x1c\x66\x74\x79\x70\x68\x65\x69\x63\x00\x00\x00\x00\x6d\x69\x66\x31\x68\x65\x69\x63"
    "\x6d\x69\x61\x66\x00\x00\x01\xad\x6d\x65\x74\x61\x00\x00\x00\x00\x00\x00\x00\x21\x68\x64\x6c\x72"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x70\x69\x63\x74\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x0e\x70\x69\x74\x6d\x00\x00\x00\x00\x00\x02\x00\x00\x00\x10\x69\x64\x61\x74\x00"
    "\x00\x00\x00\x00\x10\x00\x10\x00\x00\x00\x38\x69\x6c\x6f\x63\x01\x00\x00\x00\x44\x40\x00\x02\x00"
    "\x01\x00\x00\x00\x00\x00\x00\x01\xd1\x00\x01\x00\x00\x00\x00\x00\x00\x00\x38\x00\x02\x00\x01\x00"
    "\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x08\x00\x00\x00\x38\x69\x69\x6e\x66\x00"
    "\x00\x00\x00\x00\x02\x00\x00\x00\x15\x69\x6e\x66\x65\x02\x00\x00\x01\x00\x01\x00\x00\x68\x76\x63"
    "\x31\x00\x00\x00\x00\x15\x69\x6e\x66\x65\x02\x00\x00\x00\x00\x02\x00\x00\x67\x72\x69\x64\x00\x00"
    "\x00\x00\xd8\x69\x70\x72\x70\x00\x00\x00\xb6\x69\x70\x63\x6f\x00\x00\x00\x76\x68\x76\x63\x43\x01"
    "\x03\x70\x00\x00\x00\x00\x00\x00\x00\x00\x00\x1e\xf0\x00\xfc\xfd\xf8\xf8\x00\x00\x0f\x03\x20\x00"
    "\x01\x00\x18\x40\x01\x0c\x01\xff\xff\x03\x70\x00\x00\x03\x00\x90\x00\x00\x03\x00\x00\x03\x00\x1e"
    "\xba\x02\x40\x21\x00\x01\x00\x2a\x42\x01\x01\x03\x70\x00\x00\x03\x00\x90\x00\x00\x03\x00\x00\x03"
    "\x00\x1e\xa0\x20\x81\x05\x96\xea\xae\x9a\xe6\xe0\x40\x40\xc0\x80\x00\x00\x03\x00\x80\x00\x00\x03"
    "\x00\x84\x22\x00\x01\x00\x06\x44\x01\xc1\x73\xc1\x89\x00\x00\x00\x14\x69\x73\x70\x65\x00\x00\x00"
    "\x00\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x14\x69\x73\x70\x65\x00\x00\x00\x00\x00\x00\x00"
    "\x10\x00\x00\x00\x10\x00\x00\x00\x10\x70\x69\x78\x69\x00\x00\x00\x00\x03\x08\x08\x08\x00\x00\x00"
    "\x1a\x69\x70\x6d\x61\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01\x02\x81\x02\x00\x02\x02\x03\x84\x00"
    "\x00\x00\x1a\x69\x72\x65\x66\x00\x00\x00\x00\x00\x00\x00\x0e\x64\x69\x6d\x67\x00\x02\x00\x01\x00"
    "\x01\x00\x00\x00\x40\x6d\x64\x61\x74\x00\x00\x00\x34\x28\x01\xaf\x19\x21\x66\xd2\x40\xef\x5e\x66"
    "\xe9\x93\xe9\x24\x52\x30\x78\xf7\xc3\x98\x4e\x6a\xde\x75\x98\x56\xa0\xb1\x9b\x64\x5f\xf7\x6a\x96"
    "\x7b\xdf\x24\xb0\x16\x88\x40\x96\x4f\x35\x5b\x90\x8b\x3d\xa9\xdb\x80";
const char SampleAvif[] =
    "\x00\x00\x00\x20\x66\x74\x79\x70\x61\x76\x69\x66\x00\x00\x00\x00\x61\x76\x69\x66\x6d\x69\x66\x31"
    "\x6d\x69\x61\x66\x4d\x41\x31\x41\x00\x00\x00\xf2\x6d\x65\x74\x61\x00\x00\x00\x00\x00\x00\x00\x28"
    "\x68\x64\x6c\x72\x00\x00\x00\x00\x00\x00\x00\x00\x70\x69\x63\x74\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x6c\x69\x62\x61\x76\x69\x66\x00\x00\x00\x00\x0e\x70\x69\x74\x6d\x00\x00\x00\x00"
    "\x00\x01\x00\x00\x00\x1e\x69\x6c\x6f\x63\x00\x00\x00\x00\x44\x00\x00\x01\x00\x01\x00\x00\x00\x01"
    "\x00\x00\x01\x1a\x00\x00\x00\x30\x00\x00\x00\x28\x69\x69\x6e\x66\x00\x00\x00\x00\x00\x01\x00\x00"
    "\x00\x1a\x69\x6e\x66\x65\x02\x00\x00\x00\x00\x01\x00\x00\x61\x76\x30\x31\x43\x6f\x6c\x6f\x72\x00"
    "\x00\x00\x00\x6a\x69\x70\x72\x70\x00\x00\x00\x4b\x69\x70\x63\x6f\x00\x00\x00\x14\x69\x73\x70\x65"
    "\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x10\x00\x00\x00\x10\x70\x69\x78\x69\x00\x00\x00\x00"
    "\x03\x08\x08\x08\x00\x00\x00\x0c\x61\x76\x31\x43\x81\x20\x00\x00\x00\x00\x00\x13\x63\x6f\x6c\x72"
    "\x6e\x63\x6c\x78\x00\x01\x00\x0d\x00\x06\x80\x00\x00\x00\x17\x69\x70\x6d\x61\x00\x00\x00\x00\x00"
    "\x00\x00\x01\x00\x01\x04\x01\x02\x83\x04\x00\x00\x00\x38\x6d\x64\x61\x74\x12\x00\x0a\x08\x38\x0c"
    "\xff\xd8\x40\x43\x41\xa4\x32\x22\x16\x40\x06\x18\x61\x84\x00\x39\x58\xf2\x8a\xad\x72\x30\x52\xb8"
    "\xd7\x45\xd0\x7d\x8f\x20\x64\x07\x6c\x6f\xb9\xc6\x92\x95\x96\xc2\x0b\x18";

QSize SizeOf(const heif_image_handle* h)
{
    return {heif_image_handle_get_width(h), heif_image_handle_get_height(h)};
}

// The smallest thumbnail the file carries that is at least `asked`; none when
// there is no such one.
Handle ThumbnailAtLeast(const heif_image_handle* primary, QSize asked)
{
    std::array<heif_item_id, 8> ids{};
    const int count = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), int(ids.size()));
    Handle best;
    for (int k = 0; k < count; ++k) {
        heif_image_handle* thumb = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[std::size_t(k)], &thumb).code != heif_error_Ok)
            continue;
        Handle handle(thumb);
        const QSize size = SizeOf(thumb);
        if (size.width() >= asked.width() && size.height() >= asked.height() &&
            (!best ||
             qint64(size.width()) * size.height() < qint64(SizeOf(best.get()).width()) * SizeOf(best.get()).height()))
            best = std::move(handle);
    }
    return best;
}

// `image` made sRGB by the profile the file gives, an ICC one or the codes of
// an nclx box (whose matrix libheif has already applied).
QImage InSrgb(QImage image, const heif_image_handle* handle)
{
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            return image;
        return ToSrgb(std::move(image), icc);
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* got = nullptr;
        const heif_error failed = heif_image_handle_get_nclx_color_profile(handle, &got);
        const std::unique_ptr<heif_color_profile_nclx, Free> nclx(got);  // given also with an error
        if (failed.code != heif_error_Ok || !nclx)
            return image;
        return ToSrgb(std::move(image), Cicp{int(nclx->color_primaries), int(nclx->transfer_characteristics)});
    }
    default:
        return image;
    }
}

// The pixels of `handle`, upright and mirrored as the file says: libheif
// applies its irot, imir and clap boxes. An Exif orientation the file also
// carries is left alone: those boxes already say it, and HEIF readers follow
// them.
QImage Pixels(const heif_image_handle* handle, std::string& error)
{
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    const std::unique_ptr<heif_decoding_options, Free> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error failed =
        heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (failed.code != heif_error_Ok) {
        error = failed.subcode == heif_suberror_Security_limit_exceeded ? Unreadable : failed.message;
        return {};
    }
    int stride = 0;
    // Writable, so that the colours are converted in place rather than in a copy.
    uint8_t* plane = heif_image_get_plane(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0) {
        heif_image_release(decoded);
        error = Unreadable;
        return {};
    }
    const QImage::Format format = !alpha ? QImage::Format_RGB888
                                  : heif_image_handle_is_premultiplied_alpha(handle)
                                      ? QImage::Format_RGBA8888_Premultiplied
                                      : QImage::Format_RGBA8888;
    // The pixels stay libheif's, released with the picture.
    QImage image(
        plane, width, height, stride, format, [](void* p) { heif_image_release(static_cast<heif_image*>(p)); },
        decoded);
    if (image.isNull()) {
        heif_image_release(decoded);
        throw std::bad_alloc();
    }
    // A grid's picture may keep the rows of its whole tiles, far longer than
    // its own: laid out as Qt lays out rows, which is what the program maps.
    if (image.bytesPerLine() != (qint64(width) * image.depth() + 31) / 32 * 4)
        image = image.copy();
    return image;
}

}  // namespace

Result DecodeHeif(const QByteArray& bytes, const Request& request)
{
    Result result;
    result.format = HeifFormat(bytes);
    const Context context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    // libheif's own check, of each side of every image the file holds (tiles,
    // alpha, thumbnails, and the canvas of a grid or overlay, which it sizes
    // by the file's word alone: a 900-byte overlay asked for 3.3 GB). Twice
    // the side of a square of the most pixels the file may have, so that a
    // panorama fits; the pixels of the picture shown are counted below.
    const double side = 2 * std::sqrt(double(MostPixels(bytes.size(), request)));
    heif_context_set_maximum_image_size_limit(context.get(), int(std::min(side, 65536.0)));
    // A phone's HEIC is a grid of 512 × 512 tiles, decoded side by side.
    heif_context_set_max_decoding_threads(context.get(), LibraryThreads(request.use));
    heif_error failed = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                   std::size_t(bytes.size()), nullptr);
    heif_image_handle* primary = nullptr;
    if (failed.code == heif_error_Ok)
        failed = heif_context_get_primary_image_handle(context.get(), &primary);
    if (failed.code != heif_error_Ok) {
        // Past the limit set above: more pixels than the file may have, said
        // as for every format.
        result.error = failed.subcode == heif_suberror_Security_limit_exceeded ? Unreadable : failed.message;
        return result;
    }
    const Handle handle(primary);
    result.natural = SizeOf(primary);  // with its turn applied
    result.error = PixelRefusal(result.natural, bytes.size(), request);
    if (!result.error.empty() || request.use == Use::Probe)
        return result;
    // A phone's HEIC carries a thumbnail of its own, far cheaper to decode.
    const Handle thumb = request.use == Use::Thumbnail ? ThumbnailAtLeast(primary, request.size) : Handle();
    const heif_image_handle* decoded = thumb ? thumb.get() : primary;
    QImage image = Pixels(decoded, result.error);
    if (image.isNull())
        return result;
    // Decoded, it has its size for certain: the coded picture's, which a
    // damaged file's header may not tell.
    if (!thumb && image.size() != result.natural) {
        result.natural = image.size();
        result.error = PixelRefusal(result.natural, bytes.size(), request);
        if (!result.error.empty())
            return result;
    }
    result.image = InSrgb(AsAsked(std::move(image), request), decoded);  // once scaled: fewer pixels to convert
    return result;
}

std::vector<QByteArray> LoadHeif()
{
    heif_init(nullptr);
    return {QByteArray::fromRawData(SampleHeic, sizeof SampleHeic - 1),
            QByteArray::fromRawData(SampleAvif, sizeof SampleAvif - 1)};
}

}  // namespace decoder
