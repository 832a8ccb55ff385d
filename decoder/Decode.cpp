#include "decoder/Decode.h"

#include "decoder/Bmp.h"
#include "decoder/Colour.h"
#include "decoder/Formats.h"
#include "decoder/Gif.h"
#include "decoder/Heif.h"
#include "decoder/Jxl.h"
#include "decoder/Orientation.h"
#include "decoder/Pcx.h"
#include "decoder/Tga.h"
#include "decoder/Warnings.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

namespace decoder {

namespace {

// Qt's limit for one decode counts bytes; the bound counts pixels of 32 bits.
constexpr int AllocationLimitMegabytes = int((MaxShownPixels * 4 + (1 << 20) - 1) >> 20);

// Above what Qt decodes by default (128 MiB of 32-bit pixels), a header must
// not claim more than this many pixels for each byte of the file: no photo or
// drawing packs that tight (a one-colour 1-bit PNG holds about 8,000 in a
// byte). A few hundred bytes claiming gigapixels would otherwise keep the
// decoder busy for seconds filling in what is not there.
constexpr qint64 PlainPixels = qint64(32) << 20;
constexpr qint64 MostPixelsPerByte = 16384;

// `size` made smaller to hold at most `maxPixels`: by 7/8, 6/8 ... 1/8, the
// scales JPEG decodes at directly, rounded down so that the decoder's own
// result (rounded up) is within the bound too.
QSize Within(QSize size, qint64 maxPixels)
{
    const qint64 w = size.width(), h = size.height();
    for (int m = 7; m >= 1; --m) {
        if (((w * m + 7) / 8) * ((h * m + 7) / 8) <= maxPixels)
            return {std::max(1, int(w * m / 8)), std::max(1, int(h * m / 8))};
    }
    const double f = std::sqrt(double(maxPixels) / (double(w) * double(h)));
    return {std::max(1, int(double(w) * f)), std::max(1, int(double(h) * f))};
}

// `image` at `size`. Qt scales a 1-bit picture without its colours: such
// pictures go to 32 bits first.
QImage Scaled(QImage image, QSize size)
{
    if (image.size() == size)
        return image;
    if (image.depth() < 32)
        image =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What a picture's header says, read without decoding a pixel.
struct Header {
    QByteArray format;                         // Qt's name for it: "bmp", "png", ...
    QSize stored;                              // as the file stores it, before an EXIF turn
    qint64 claimed = 0;                        // its pixels; 0 when the header gives no size
    bool turned = false;                       // an EXIF turn by a quarter
    bool decodesSmall = false;                 // the decoder can decode it smaller itself
    QImageIOHandler::Transformations ownTurn;  // the EXIF turn Qt leaves unapplied
};

// Qt's ICO reader reads the first image of an icon, often its smallest: it
// is set to the largest.
void LargestIcon(QImageReader& reader)
{
    int largest = 0;
    qint64 most = 0;
    for (int k = 0; k < reader.imageCount() && reader.jumpToImage(k); ++k) {
        const qint64 pixels = qint64(reader.size().width()) * reader.size().height();
        if (pixels > most) {
            most = pixels;
            largest = k;
        }
    }
    reader.jumpToImage(largest);
}

// The checks made before a pixel is decoded: a shown format, and no more
// pixels than the file's bytes can hold. Sets the reader to apply EXIF turns.
bool ReadHeader(QImageReader& reader, const QByteArray& bytes, Header& header, std::string& error)
{
    header.format = reader.format();
    // Qt knows TGA and ICO by weak checks (a TGA passes for a cursor): they,
    // and PCX, are taken only when the decoder's own checks agree.
    const bool weak = ReadHere(header.format) || header.format == "ico";
    if ((weak && Recognised(bytes) != header.format) || (!ReadHere(header.format) && !reader.canRead()))
        header.format.clear();
    if (!ShownFormat(header.format)) {
        error = Refusal(bytes);
        return false;
    }
    reader.setAutoTransform(true);
    if (header.format == "ico")
        LargestIcon(reader);
    header.stored = header.format == "tga"   ? TgaSize(bytes)
                    : header.format == "pcx" ? PcxSize(bytes)
                    : header.format == "bmp" ? BmpSize(bytes)
                                             : reader.size();
    if (header.format == "gif")
        header.stored = header.stored.expandedTo(GifScreen(bytes));
    header.claimed = header.stored.isValid() ? qint64(header.stored.width()) * header.stored.height() : 0;
    if (header.claimed > PlainPixels && header.claimed / MostPixelsPerByte > bytes.size()) {
        error = Unreadable;
        return false;
    }
    if (!ReadHere(header.format) && reader.transformation() == QImageIOHandler::TransformationNone)
        header.ownTurn = ContainerTurn(bytes);
    header.turned = (reader.transformation() | header.ownTurn) & QImageIOHandler::TransformationRotate90;
    header.decodesSmall = header.format == "jpeg" || header.format == "webp";
    return true;
}

// What Qt decodes at most without being told otherwise.
constexpr qint64 DefaultAllocationLimitBytes = qint64(128) << 20;

// The pixels `reader` decodes, upright, at `shown` when that is valid, holding
// at most `limitBytes`; empty, with the reason in `result`, when there are
// none. Only JPEG and WebP decode smaller themselves: the others decode whole
// and are scaled as 32 bits, since Qt scales a picture with a colour table
// by its nearest pixels.
QImage ReadPixels(QImageReader& reader, const QByteArray& bytes, const Header& header, QSize shown, qint64 limitBytes,
                  Result& result)
{
    QImage image;
    const Embedded colour = ReadEmbedded(bytes);
    if (header.format == "bmp") {
        image = ReadBmp(bytes, limitBytes, result);
    } else if (header.format == "tga") {
        image = ReadTga(bytes, limitBytes, result);
    } else if (header.format == "pcx") {
        image = ReadPcx(bytes, limitBytes, result);
    } else if (header.format == "jpeg" && colour.cmykJpeg && !colour.icc.isEmpty()) {
        const QSize scaled = shown.isValid() && header.turned ? shown.transposed() : shown;
        image = Turned(ReadCmykJpeg(bytes, colour.icc, scaled, limitBytes, result.error), reader.transformation());
    } else {
        reader.setAllocationLimit(int((limitBytes + (1 << 20) - 1) >> 20));
        if (header.decodesSmall && shown.isValid())
            reader.setScaledSize(header.turned ? shown.transposed() : shown);  // it applies before the turn
        image = reader.read();
        if (image.isNull())
            result.error = reader.errorString().toStdString();
        else if (header.format == "gif")
            image = UncoveredClear(std::move(image), bytes);
    }
    if (image.isNull())
        return image;
    image = Turned(std::move(image), header.ownTurn);
    if (shown.isValid())
        image = Scaled(std::move(image), shown);
    return ToSrgb(std::move(image), colour);  // once scaled: the same colours for fewer pixels
}

}  // namespace

qint64 MostPixels(qint64 fileBytes, const Request& request)
{
    const qint64 most = request.use == Use::Thumbnail ? DefaultAllocationLimitBytes / 4 : MaxShownPixels;
    return std::min(most, std::max(PlainPixels, fileBytes * MostPixelsPerByte));
}

std::string PixelRefusal(QSize natural, qint64 fileBytes, const Request& request)
{
    const qint64 claimed = natural.isValid() ? qint64(natural.width()) * natural.height() : 0;
    return claimed == 0 || claimed > MostPixels(fileBytes, request) ? Unreadable : std::string();
}

QImage AsAsked(QImage whole, const Request& request)
{
    if (request.use == Use::Thumbnail || request.use == Use::View)
        return request.size.isValid() ? Scaled(std::move(whole), request.size) : whole;
    if (qint64(whole.width()) * whole.height() > request.maxPixels)
        return Scaled(std::move(whole), Within(whole.size(), request.maxPixels));
    return whole;
}

int LibraryThreads(Use use)
{
    static const int cores = int(std::clamp(std::thread::hardware_concurrency(), 1U, 4U));
    return use == Use::Thumbnail ? 0 : cores;
}

// Decode, the warnings Qt wrote left unread.
Result DecodeBytes(const QByteArray& bytes, const Request& request)
{
    // Formats Qt has no reader for, known by their first bytes.
    if (!HeifFormat(bytes).empty())
        return DecodeHeif(bytes, request);
    if (IsJxl(bytes))
        return DecodeJxl(bytes, request);
    Result result;
    QBuffer buffer;
    buffer.setData(bytes);  // shares them
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, Recognised(bytes));  // no name: the content decides the format
    Header header;
    if (!ReadHeader(reader, bytes, header, result.error))
        return result;
    const QSize stored = header.stored;
    const qint64 claimed = header.claimed;
    const bool turned = header.turned;
    result.natural = turned ? stored.transposed() : stored;
    result.format = header.format.toStdString();
    if (request.use == Use::Thumbnail) {
        // Decoding straight to the shown size is far cheaper than a full decode.
        result.image = ReadPixels(reader, bytes, header, request.size, DefaultAllocationLimitBytes, result);
        return result;
    }
    // These decode at a smaller size themselves; the others decode whole first.
    const bool decodesSmall = header.decodesSmall;
    if (!decodesSmall && claimed > MaxShownPixels) {
        result.error = Unreadable;
        return result;
    }
    if (request.use == Use::Probe) {
        if (result.format == "bmp" && BmpCutShort(bytes))
            result.warning = CutShortBmp;
        return result;
    }
    const qint64 maxPixels = request.maxPixels;
    QSize shown = request.use == Use::View ? request.size : QSize();  // upright; invalid: the natural size
    if (decodesSmall && request.use == Use::Natural && claimed > maxPixels)
        shown = Within(result.natural, maxPixels);
    const QSize scaled = decodesSmall && stored.isValid() ? shown : QSize();
    result.image = ReadPixels(reader, bytes, header, scaled, qint64(AllocationLimitMegabytes) << 20, result);
    if (result.image.isNull())
        return result;
    // Decoded whole, it has its size for certain: Qt's GIF reader tells the
    // first frame's, and decodes onto a screen of its own reckoning.
    if (!decodesSmall || !result.natural.isValid())
        result.natural = result.image.size();
    if (!decodesSmall && request.use == Use::Natural &&
        qint64(result.natural.width()) * result.natural.height() > maxPixels)
        shown = Within(result.natural, maxPixels);
    if (shown.isValid())
        result.image = Scaled(std::move(result.image), shown);
    return result;
}

namespace {

// What the profile and Face Search show of a picture, without its pixels: the
// profile's checks of its header, then Face Search's own decode.
Result Probe(const QByteArray& bytes, const Request& request)
{
    Result result = DecodeBytes(bytes, request);
    if (!result.error.empty())
        return result;
    const Result face = Decode(bytes, {Use::Thumbnail, request.size});
    const qint64 pixels = result.natural.isValid() ? qint64(result.natural.width()) * result.natural.height() : 0;
    if (!face.error.empty() && pixels > DefaultAllocationLimitBytes / 4) {
        // Qt's own limit, kept for thumbnails; the profile decodes it whole,
        // which costs the seconds and the gigabyte it takes there.
        result.warning = std::to_string(result.natural.width()) + " x " + std::to_string(result.natural.height()) +
                         " pixels, more than the " + std::to_string(DefaultAllocationLimitBytes / 4) +
                         " a Face Search thumbnail decodes: its face there stays blank";
        return result;
    }
    result.error = face.error;
    result.warning = face.warning;
    return result;
}

}  // namespace

Result Decode(const QByteArray& bytes, const Request& request)
{
    // Qt's readers tell of a file cut short only in their warnings, which
    // would otherwise go to the terminal.
    QtWarnings warnings;
    if (request.use == Use::Probe)
        return Probe(bytes, request);
    Result result = DecodeBytes(bytes, request);
    if (result.error.empty() && result.warning.empty())
        result.warning = warnings.Meaning(result.format, bytes);
    return result;
}

}  // namespace decoder
