#include "decoder/Decode.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <new>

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

// The pictures are kept as these formats. The other readers Qt may have
// installed are left out: the ICNS one reserves whatever length a file's table
// claims (4 GB for a few bytes) before it reads a pixel.
bool ShownFormat(const QByteArray& format)
{
    static const QByteArray formats[] = {"bmp", "gif", "jpeg", "png", "tiff", "webp"};
    return std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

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
    QSize stored;               // as the file stores it, before an EXIF turn
    qint64 claimed = 0;         // its pixels; 0 when the header gives no size
    bool turned = false;        // an EXIF turn by a quarter
    bool decodesSmall = false;  // the decoder can decode it smaller itself
};

// The checks made before a pixel is decoded: a shown format, and no more
// pixels than the file's bytes can hold. Sets the reader to apply EXIF turns.
bool ReadHeader(QImageReader& reader, const QByteArray& bytes, Header& header, std::string& error)
{
    if (reader.canRead() && !ShownFormat(reader.format())) {
        error = "not a BMP, GIF, JPEG, PNG, TIFF or WebP file";
        return false;
    }
    reader.setAutoTransform(true);
    header.stored = reader.size();
    if (reader.format() == "gif")
        header.stored = header.stored.expandedTo(GifScreen(bytes));
    header.claimed = header.stored.isValid() ? qint64(header.stored.width()) * header.stored.height() : 0;
    if (header.claimed > PlainPixels && header.claimed / MostPixelsPerByte > bytes.size()) {
        error = Unreadable;
        return false;
    }
    header.turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    header.decodesSmall = reader.format() == "jpeg" || reader.format() == "webp";
    return true;
}

// What Qt decodes at most without being told otherwise.
constexpr qint64 DefaultAllocationLimitBytes = qint64(128) << 20;

constexpr const char* CutShortBmp = "the file ends before its last rows: they are shown black";

// The bytes an uncompressed BMP's rows take, by its header; 0 for a
// compressed one or a header too short to tell.
qint64 BmpPixelEnd(const QByteArray& b)
{
    if (b.size() < 34)
        return 0;
    const auto u = [&](qsizetype at, int n) {
        quint32 v = 0;
        for (int k = n - 1; k >= 0; --k)
            v = v << 8 | static_cast<unsigned char>(b[at + k]);
        return v;
    };
    const bool os2 = u(14, 4) == 12;
    const qint64 width = os2 ? u(18, 2) : qint64(static_cast<qint32>(u(18, 4)));
    const qint64 height = os2 ? u(20, 2) : std::abs(qint64(static_cast<qint32>(u(22, 4))));
    const qint64 bits = os2 ? u(24, 2) : u(28, 2);
    const quint32 compression = os2 ? 0 : u(30, 4);
    if ((compression != 0 && compression != 3) || width <= 0)
        return 0;
    return qint64(u(10, 4)) + (width * bits + 31) / 32 * 4 * height;
}

// Qt's BMP reader leaves the rows a file cut short lacks, and the pixels an
// RLE file skips, as whatever the memory held: the last picture decoded,
// another character's. Given a picture of the size and format it decodes to,
// it draws onto that instead, so it gets one filled black; a reader that made
// its own (a format guessed wrong: 32 bits with alpha) is asked once more
// with that format.
QImage ReadBmp(const QByteArray& bytes, QSize size, QImage::Format format, qint64 limitBytes, Result& result)
{
    size.setHeight(std::abs(size.height()));  // negative: stored top down
    if (!size.isValid() || qint64(size.width()) * size.height() * 4 > limitBytes) {
        result.error = Unreadable;
        return {};
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "bmp");
        QImage image(size, format);
        if (image.isNull())
            throw std::bad_alloc();
        image.fill(image.hasAlphaChannel() ? Qt::transparent : Qt::black);
        const uchar* canvas = image.constBits();
        if (!reader.read(&image)) {
            result.error = reader.errorString().toStdString();
            return {};
        }
        if (image.constBits() == canvas) {
            if (bytes.size() < BmpPixelEnd(bytes))
                result.warning = CutShortBmp;
            return image;
        }
        format = image.format();
    }
    result.error = Unreadable;
    return {};
}

// The pixels `reader` decodes, at `scaled` when that is valid, holding at most
// `limitBytes`; empty, with the reason in `result`, when there are none.
QImage ReadPixels(QImageReader& reader, const QByteArray& bytes, QSize scaled, qint64 limitBytes, Result& result)
{
    if (reader.format() == "bmp") {
        QImage image = ReadBmp(bytes, reader.size(), reader.imageFormat(), limitBytes, result);
        return image.isNull() || !scaled.isValid() ? image : Scaled(std::move(image), scaled);
    }
    reader.setAllocationLimit(int((limitBytes + (1 << 20) - 1) >> 20));
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        result.error = reader.errorString().toStdString();
    return image;
}

}  // namespace

// Qt's reader tells the size of the first frame only, and decodes onto a
// screen of up to this size.
QSize GifScreen(const QByteArray& bytes)
{
    if (bytes.size() < 10)
        return {};
    const auto at = [&](int k) { return int(static_cast<unsigned char>(bytes[k])); };
    return {at(6) | at(7) << 8, at(8) | at(9) << 8};
}

Result Decode(const QByteArray& bytes, const Request& request)
{
    Result result;
    QBuffer buffer;
    buffer.setData(bytes);  // shares them
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);  // no name: the content decides the format
    if (request.use == Use::Probe && !reader.canRead()) {
        result.error = Unreadable;
        return result;
    }
    Header header;
    if (!ReadHeader(reader, bytes, header, result.error))
        return result;
    const QSize stored = header.stored;
    const qint64 claimed = header.claimed;
    const bool turned = header.turned;
    result.natural = turned ? stored.transposed() : stored;
    result.format = reader.format().toStdString();
    if (request.use == Use::Thumbnail) {
        // Decoding straight to the shown size is far cheaper than a full decode.
        result.image = ReadPixels(reader, bytes, request.size, DefaultAllocationLimitBytes, result);
        return result;
    }
    // These decode at a smaller size themselves; the others decode whole first.
    const bool decodesSmall = header.decodesSmall;
    if (!decodesSmall && claimed > MaxShownPixels) {
        result.error = Unreadable;
        return result;
    }
    if (request.use == Use::Probe) {
        if (result.format == "bmp" && bytes.size() < BmpPixelEnd(bytes))
            result.warning = CutShortBmp;
        return result;
    }
    const qint64 maxPixels = request.maxPixels;
    QSize shown = request.use == Use::View ? request.size : QSize();  // upright; invalid: the natural size
    if (decodesSmall && request.use == Use::Natural && claimed > maxPixels)
        shown = Within(result.natural, maxPixels);
    QSize scaled;
    if (decodesSmall && shown.isValid() && stored.isValid())
        scaled = turned ? shown.transposed() : shown;  // the size asked for applies before the turn
    result.image = ReadPixels(reader, bytes, scaled, qint64(AllocationLimitMegabytes) << 20, result);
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

}  // namespace decoder
