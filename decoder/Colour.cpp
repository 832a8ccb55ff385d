#include "decoder/Colour.h"

#include "decoder/Decode.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <jpeglib.h>
#include <lcms2.h>
#include <lcms2_plugin.h>  // its matrix helpers
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>
#include <zlib.h>

namespace decoder {

namespace {

// Bytes of a file read at `at`, or 0 past its end.
struct Reader {
    const QByteArray& b;
    bool little = false;

    bool Has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at + n <= b.size(); }
    unsigned U8(qint64 at) const { return Has(at, 1) ? static_cast<unsigned char>(b[at]) : 0; }
    quint32 U(qint64 at, int n) const
    {
        quint32 v = 0;
        for (int k = 0; k < n; ++k)
            v = little ? v | quint32(U8(at + k)) << (8 * k) : v << 8 | U8(at + k);
        return v;
    }
    bool Is(qint64 at, const char* tag) const
    {
        const qint64 n = qint64(std::strlen(tag));
        return Has(at, n) && std::memcmp(b.constData() + at, tag, n) == 0;
    }
};

// No profile is this large (the largest printers' ones hold a few MB): a
// compressed one that claims more is a bomb.
constexpr uLong MostProfileBytes = 16 << 20;

QByteArray Inflated(const char* data, qint64 size)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    int got = Z_OK;
    while (got == Z_OK && out.size() < qsizetype(MostProfileBytes)) {
        const qsizetype had = out.size();
        out.resize(had + 65536);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = 65536;
        got = inflate(&z, Z_NO_FLUSH);
        out.resize(had + 65536 - z.avail_out);
    }
    inflateEnd(&z);
    return got == Z_STREAM_END ? out : QByteArray();
}

// APP2 "ICC_PROFILE" chunks, joined in their order, and the components of
// the frame; the walk ends at the first scan.
void ReadJpeg(const Reader& r, Embedded& e)
{
    std::map<unsigned, QByteArray> chunks;
    qint64 at = 2;
    while (r.Has(at, 4) && r.U8(at) == 0xFF) {
        const unsigned marker = r.U8(at + 1);
        if (marker == 0xFF) {  // fill
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qint64 length = r.U(at + 2, 2), body = at + 4;
        if (length < 2 || !r.Has(at + 2, length))
            break;
        if (marker == 0xE2 && length >= 16 && r.Is(body, "ICC_PROFILE") && r.U8(body + 11) == 0)
            chunks[r.U8(body + 12)] = r.b.mid(body + 14, length - 16);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 8)
            e.cmykJpeg = r.U8(body + 5) == 4;
        at += 2 + length;
    }
    for (const auto& [sequence, chunk] : chunks)
        e.icc += chunk;
    // Qt's reader makes inks RGB: only a profile for inks applies (ReadCmykJpeg).
    if (e.cmykJpeg && e.icc.mid(16, 4) != "CMYK")
        e.icc.clear();
}

void ReadPng(const Reader& r, Embedded& e)
{
    qint64 at = 8;
    while (r.Has(at, 12)) {
        const qint64 length = r.U(at, 4), body = at + 8;
        if (!r.Has(body, length + 4) || r.Is(at + 4, "IDAT"))
            break;
        if (r.Is(at + 4, "iCCP")) {
            const qint64 name = r.b.indexOf('\0', body) - body;  // 1 to 79 bytes, then the method (0)
            if (name > 0 && name < 80 && name + 2 < length)
                e.icc = Inflated(r.b.constData() + body + name + 2, length - name - 2);
        } else if (r.Is(at + 4, "sRGB")) {
            e.srgb = true;
        } else if (r.Is(at + 4, "gAMA") && length == 4) {
            e.gamma = r.U(body, 4) / 100000.0;
        } else if (r.Is(at + 4, "cHRM") && length == 32) {
            for (int k = 0; k < 8; ++k)
                e.chromaticities[k] = r.U(body + 4 * k, 4) / 100000.0;
        } else if (r.Is(at + 4, "cICP") && length == 4 && r.U8(body + 2) == 0) {  // RGB, not YCbCr
            e.cicp = {int(r.U8(body)), int(r.U8(body + 1))};
        }
        at = body + length + 4;
    }
}

void ReadWebp(const Reader& r, Embedded& e)
{
    for (qint64 at = 12; r.Has(at, 8);) {
        const qint64 length = r.U(at + 4, 4);
        if (r.Is(at, "ICCP") && r.Has(at + 8, length)) {
            e.icc = r.b.mid(at + 8, length);
            return;
        }
        at += 8 + length + (length & 1);
    }
}

// Tag 34675 of the first directory.
void ReadTiff(const Reader& r, Embedded& e)
{
    const qint64 directory = r.U(4, 4);
    const qint64 entries = r.U(directory, 2);
    for (qint64 k = 0; k < entries && r.Has(directory + 2 + 12 * k, 12); ++k) {
        const qint64 entry = directory + 2 + 12 * k;
        const qint64 count = r.U(entry + 4, 4);
        if (r.U(entry, 2) == 34675 && count > 4 && r.Has(r.U(entry + 8, 4), count))
            e.icc = r.b.mid(r.U(entry + 8, 4), count);
    }
}

struct CloseProfile {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, CloseProfile>;
struct DeleteTransform {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, DeleteTransform>;

cmsToneCurve* SrgbCurve()
{
    const cmsFloat64Number p[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// An RGB profile of `white` and `primaries` (x, y) with `curve` for each
// channel (which it frees).
Profile RgbProfile(const std::array<double, 8>& xy, cmsToneCurve* curve)
{
    if (!curve)
        return {};
    const cmsCIExyY white = {xy[0], xy[1], 1};
    const cmsCIExyYTRIPLE primaries = {{xy[2], xy[3], 1}, {xy[4], xy[5], 1}, {xy[6], xy[7], 1}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return profile;
}

// The output profile for a picture of `space`.
Profile SrgbFor(cmsColorSpaceSignature space)
{
    if (space != cmsSigGrayData)
        return Profile(cmsCreate_sRGBProfile());
    cmsToneCurve* curve = SrgbCurve();
    Profile profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return profile;
}

// The Little CMS layout of a QImage format, and whether it is grey; 0 for
// formats converted to another first.
struct Layout {
    cmsUInt32Number type;
    bool gray;
};
Layout LayoutOf(QImage::Format format)
{
    constexpr bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return {little ? cmsUInt32Number(TYPE_BGRA_8) : cmsUInt32Number(TYPE_ARGB_8), false};
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        return {TYPE_RGBA_8, false};
    case QImage::Format_RGB888:
        return {TYPE_RGB_8, false};
    case QImage::Format_BGR888:
        return {TYPE_BGR_8, false};
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return {TYPE_RGBA_16, false};
    case QImage::Format_Grayscale8:
        return {TYPE_GRAY_8, true};
    case QImage::Format_Grayscale16:
        return {TYPE_GRAY_16, true};
    default:
        return {0, false};
    }
}

// The format a picture of `format` is converted in: premultiplied pixels
// are divided out first, the rarer formats made 32 bits.
QImage::Format WorkingFormat(QImage::Format format, bool alpha)
{
    switch (format) {
    case QImage::Format_ARGB32_Premultiplied:
        return QImage::Format_ARGB32;
    case QImage::Format_RGBA8888_Premultiplied:
        return QImage::Format_RGBA8888;
    case QImage::Format_RGBA64_Premultiplied:
        return QImage::Format_RGBA64;
    default:
        return LayoutOf(format).type ? format : alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    }
}

// `convert(top, end)` on bands of rows of `image`, on a few threads for a
// large picture (none for a thumbnail's size).
template <typename Convert>
void InBands(const QImage& image, const Convert& convert)
{
    constexpr qint64 BandPixels = 1 << 18;
    const qint64 pixels = qint64(image.width()) * image.height();
    const int bands = int(std::clamp<qint64>(pixels / BandPixels, 1, LibraryThreads(Use::Natural)));
    const auto band = [&](int k) {
        convert(int(qint64(image.height()) * k / bands), int(qint64(image.height()) * (k + 1) / bands));
    };
    std::vector<std::thread> threads;
    for (int k = 1; k < bands; ++k)
        threads.emplace_back(band, k);
    band(0);
    for (std::thread& thread : threads)
        thread.join();
}

// Rows of `image` converted by `transform` in place.
void Apply(cmsHTRANSFORM transform, QImage& image)
{
    // bits() first: on a picture shared or not its own it makes a copy, whose
    // rows may be shorter than the original's.
    uchar* const bits = image.bits();
    const auto stride = cmsUInt32Number(image.bytesPerLine());
    InBands(image, [&](int top, int end) {
        uchar* row = bits + qsizetype(top) * stride;
        cmsDoTransformLineStride(transform, row, row, cmsUInt32Number(image.width()), cmsUInt32Number(end - top),
                                 stride, stride, 0, 0);
    });
}

// A profile of three curves and a matrix (most RGB ones: cameras', phones',
// Adobe RGB, linear ones) applied by tables Little CMS fills: several times
// quicker than its own 8-bit transform (2.14), tens of times than its 16-bit
// one, within half an 8-bit step of them.
struct Shaper {
    bool deep = false;                        // for 16-bit pixels
    std::array<std::vector<float>, 3> light;  // each channel's code to linear light
    std::array<float, 9> matrix;              // the source's primaries to sRGB's, linear
};

// 16-bit codes fall between the points of a coarser table of their curve.
constexpr int DeepSegments = 4096;

// Linear light to sRGB's code, in steps fine enough for the curve's steep
// start (12.92). Filled once, by LoadColour before confinement.
template <typename Code, int Steps>
const std::vector<Code>& SrgbCodes()
{
    static const std::vector<Code> codes = [] {
        std::vector<Code> table(Steps);
        const cmsFloat64Number p[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* encode = cmsBuildParametricToneCurve(nullptr, -4, p);
        constexpr double most = std::numeric_limits<Code>::max();
        for (int k = 0; k < Steps; ++k)
            table[std::size_t(k)] = Code(std::lround(
                std::clamp(cmsEvalToneCurveFloat(encode, cmsFloat32Number(k / double(Steps - 1))), 0.0F, 1.0F) * most));
        cmsFreeToneCurve(encode);
        return table;
    }();
    return codes;
}
constexpr int ShallowSteps = 16384, DeepSteps = 65536;

std::unique_ptr<Shaper> ShaperOf(cmsHPROFILE source, cmsHPROFILE srgb, bool deep)
{
    if (!cmsIsMatrixShaper(source) || cmsGetColorSpace(source) != cmsSigRgbData)
        return {};
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    cmsMAT3 from, to;
    for (int c = 0; c < 3; ++c) {
        const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(source, colorants[c]));
        const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, colorants[c]));
        if (!a || !b)
            return {};
        from.v[0].n[c] = a->X, from.v[1].n[c] = a->Y, from.v[2].n[c] = a->Z;
        to.v[0].n[c] = b->X, to.v[1].n[c] = b->Y, to.v[2].n[c] = b->Z;
    }
    cmsMAT3 back, matrix;
    if (!_cmsMAT3inverse(&to, &back))
        return {};
    _cmsMAT3per(&matrix, &back, &from);
    auto shaper = std::make_unique<Shaper>();
    shaper->deep = deep;
    const int points = deep ? DeepSegments + 1 : 256;
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[c]));
        if (!curve)
            return {};
        std::vector<float>& light = shaper->light[std::size_t(c)];
        light.resize(std::size_t(points));
        for (int v = 0; v < points; ++v)
            light[std::size_t(v)] = cmsEvalToneCurveFloat(curve, cmsFloat32Number(v / double(points - 1)));
        for (int k = 0; k < 3; ++k)
            shaper->matrix[std::size_t(3 * c + k)] = float(matrix.v[c].n[k]);
    }
    return shaper;
}

// Pixels of `Pixel` converted by `shaper` in place: `light(channel, pixel)`
// gives a channel's linear light, `made(pixel, r, g, b)` the pixel again.
template <typename Pixel, typename Light, typename Made>
void ApplyShaper(const Shaper& shaper, QImage& image, const Light& light, const Made& made)
{
    const std::array<float, 9> m = shaper.matrix;
    const int width = image.width();
    uchar* const bits = image.bits();  // first, as in Apply
    const qsizetype stride = image.bytesPerLine();
    InBands(image, [&](int top, int end) {
        for (int y = top; y < end; ++y) {
            auto* row = reinterpret_cast<Pixel*>(bits + y * stride);
            for (int x = 0; x < width; ++x) {
                const float r = light(0, row[x]), g = light(1, row[x]), b = light(2, row[x]);
                row[x] = made(row[x], m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b,
                              m[6] * r + m[7] * g + m[8] * b);
            }
        }
    });
}

// `image` (RGB32 or ARGB32; RGBX64 or RGBA64 when `shaper` is deep)
// converted by `shaper` in place.
void Apply(const Shaper& shaper, QImage& image)
{
    const auto& t = shaper.light;
    if (!shaper.deep) {
        const std::vector<uchar>& codes = SrgbCodes<uchar, ShallowSteps>();
        const auto code = [&](float v) {
            return codes[std::size_t(std::clamp(int(v * (ShallowSteps - 1) + 0.5F), 0, ShallowSteps - 1))];
        };
        ApplyShaper<QRgb>(
            shaper, image, [&](int c, QRgb p) { return t[std::size_t(c)][std::size_t(p >> (16 - 8 * c) & 0xFF)]; },
            [&](QRgb p, float r, float g, float b) { return qRgba(code(r), code(g), code(b), qAlpha(p)); });
        return;
    }
    const std::vector<quint16>& codes = SrgbCodes<quint16, DeepSteps>();
    const auto code = [&](float v) {
        return codes[std::size_t(std::clamp(int(v * (DeepSteps - 1) + 0.5F), 0, DeepSteps - 1))];
    };
    const auto between = [&](int c, quint16 v) {
        const float at = float(v) * (float(DeepSegments) / 65535.0F);
        const int k = std::min(int(at), DeepSegments - 1);
        const std::vector<float>& points = t[std::size_t(c)];
        return points[std::size_t(k)] + (points[std::size_t(k + 1)] - points[std::size_t(k)]) * (at - float(k));
    };
    ApplyShaper<QRgba64>(
        shaper, image, [&](int c, QRgba64 p) { return between(c, c == 0   ? p.red()
                                                                 : c == 1 ? p.green()
                                                                          : p.blue()); },
        [&](QRgba64 p, float r, float g, float b) { return qRgba64(code(r), code(g), code(b), p.alpha()); });
}

// Whether `convert` leaves colours of `format` as they are, to within one
// 8-bit step: an sRGB profile by any other name.
template <typename Convert>
bool Unchanging(QImage::Format format, const Convert& convert)
{
    QImage probe(125, 1, format);
    for (int k = 0; k < 125; ++k)
        probe.setPixelColor(
            k, 0, QColor(std::min(255, k % 5 * 64), std::min(255, k / 5 % 5 * 64), std::min(255, k / 25 * 64)));
    const QImage before = probe.copy();
    convert(probe);
    for (int k = 0; k < 125; ++k) {
        const QColor a = before.pixelColor(k, 0), b = probe.pixelColor(k, 0);
        if (std::abs(a.redF() - b.redF()) > 1.0 / 255 || std::abs(a.greenF() - b.greenF()) > 1.0 / 255 ||
            std::abs(a.blueF() - b.blueF()) > 1.0 / 255)
            return false;
    }
    return true;
}

constexpr cmsUInt32Number Flags = cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE;

// `image` converted from `source` to sRGB; unchanged when `source` is no
// profile for it.
QImage Converted(QImage image, const Profile& source)
{
    if (!source || image.isNull() || image.colorSpace() == QColorSpace(QColorSpace::SRgb))
        return image;
    const cmsProfileClassSignature kind = cmsGetDeviceClass(source.get());
    if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass)
        return image;
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (image.format() == QImage::Format_Indexed8) {  // the colour table alone
        if (space != cmsSigRgbData)
            return image;
        QImage table(image.colorCount(), 1, QImage::Format_ARGB32);
        for (int k = 0; k < image.colorCount(); ++k)
            table.setPixel(k, 0, image.color(k));
        table = Converted(std::move(table), source);
        for (int k = 0; k < image.colorCount(); ++k)
            image.setColor(k, table.pixel(k, 0));
        image.setColorSpace(QColorSpace::SRgb);
        return image;
    }
    const QImage::Format original = image.format();
    const QImage::Format working = WorkingFormat(original, image.hasAlphaChannel());
    const Layout layout = LayoutOf(working);
    if (layout.gray != (space == cmsSigGrayData) || (!layout.gray && space != cmsSigRgbData))
        return image;
    const Profile srgb = SrgbFor(space);
    const bool rgb32 = working == QImage::Format_RGB32 || working == QImage::Format_ARGB32;
    const bool rgb64 = working == QImage::Format_RGBX64 || working == QImage::Format_RGBA64;
    if (const std::unique_ptr<Shaper> shaper = rgb32 || rgb64 ? ShaperOf(source.get(), srgb.get(), rgb64) : nullptr) {
        if (Unchanging(working, [&](QImage& probe) { Apply(*shaper, probe); }))
            return image;
        image.convertTo(working);
        Apply(*shaper, image);
    } else {
        const Transform transform(
            cmsCreateTransform(source.get(), layout.type, srgb.get(), layout.type, INTENT_PERCEPTUAL, Flags));
        if (!transform || Unchanging(working, [&](QImage& probe) { Apply(transform.get(), probe); }))
            return image;
        image.convertTo(working);
        Apply(transform.get(), image);
    }
    if (QImage::toPixelFormat(original).premultiplied() == QPixelFormat::Premultiplied)
        image.convertTo(original);
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

constexpr std::array<double, 8> SrgbChromaticities = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

// H.273 colour primaries: white, red, green, blue (x, y).
bool Primaries(int code, std::array<double, 8>& xy)
{
    switch (code) {
    case 1:  // BT.709, sRGB
        xy = SrgbChromaticities;
        return true;
    case 4:  // BT.470 M
        xy = {0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08};
        return true;
    case 5:  // BT.470 BG, BT.601 625
        xy = {0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06};
        return true;
    case 6:  // BT.601 525
    case 7:  // SMPTE 240
        xy = {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070};
        return true;
    case 9:  // BT.2020, BT.2100
        xy = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
        return true;
    case 11:  // DCI-P3
        xy = {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
        return true;
    case 12:  // Display P3
        xy = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
        return true;
    default:
        return false;
    }
}

// H.273 transfer characteristics as the curve from code to light; null for
// those that need a tone mapping (PQ, HLG) or have no fixed meaning.
cmsToneCurve* Transfer(int code)
{
    switch (code) {
    case 1:  // BT.709 and those defined as it
    case 6:
    case 14:
    case 15: {
        const cmsFloat64Number p[] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        return cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    case 4:
        return cmsBuildGamma(nullptr, 2.2);
    case 5:
        return cmsBuildGamma(nullptr, 2.8);
    case 8:
        return cmsBuildGamma(nullptr, 1.0);
    case 13:
        return SrgbCurve();
    default:
        return nullptr;
    }
}

bool Near(double a, double b, double within)
{
    return std::abs(a - b) <= within;
}

// A gAMA of 1/2.2 with sRGB's chromaticities or none is what writers put
// beside (or for) sRGB: taken as sRGB, not converted.
bool SrgbAsMeant(const Embedded& colour)
{
    if (!Near(colour.gamma, 1 / 2.2, 0.005))
        return false;
    if (colour.chromaticities == std::array<double, 8>{})
        return true;
    for (int k = 0; k < 8; ++k) {
        if (!Near(colour.chromaticities[k], SrgbChromaticities[k], 0.01))
            return false;
    }
    return true;
}

// libjpeg's errors end the decode here; its warnings are not printed.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
void JpegQuiet(j_common_ptr, int) {}

// Decodes the ink values of the CMYK JPEG in `bytes` into `ink` (4 bytes a
// pixel, as libjpeg gives them) at the smallest DCT scale that is at least
// `scaled`. Holds nothing with a destructor, for the jump out of libjpeg.
bool DecodeInk(const QByteArray& bytes, QSize scaled, qint64 limitBytes, QImage& ink, bool& inverted)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFailed;
    error.manager.emit_message = JpegQuiet;
    jpeg_create_decompress(&info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_CMYK;  // YCCK too
    info.scale_denom = 8;
    for (info.scale_num = 1; scaled.isValid() && info.scale_num < 8; ++info.scale_num) {
        if (qint64(info.image_width) * info.scale_num >= qint64(scaled.width()) * 8 &&
            qint64(info.image_height) * info.scale_num >= qint64(scaled.height()) * 8)
            break;
    }
    if (!scaled.isValid())
        info.scale_num = 8;
    jpeg_calc_output_dimensions(&info);
    if (qint64(info.output_width) * info.output_height * 4 > limitBytes) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    ink = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    if (ink.isNull()) {
        jpeg_destroy_decompress(&info);
        throw std::bad_alloc();
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = ink.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    inverted = info.saw_Adobe_marker;  // Adobe's writers store 255 for no ink
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

Embedded ReadEmbedded(const QByteArray& bytes)
{
    Embedded e;
    Reader r{bytes};
    if (r.Is(0, "\xFF\xD8"))
        ReadJpeg(r, e);
    else if (r.Is(0, "\x89PNG\r\n\x1A\n"))
        ReadPng(r, e);
    else if (r.Is(0, "RIFF") && r.Is(8, "WEBP"))
        ReadWebp(Reader{bytes, true}, e);
    else if (r.Is(0, "II*") || r.Is(0, "MM"))
        ReadTiff(Reader{bytes, r.Is(0, "II")}, e);
    return e;
}

QImage ToSrgb(QImage image, const QByteArray& icc)
{
    if (icc.isEmpty())
        return image;
    return Converted(std::move(image), Profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()))));
}

QImage ToSrgb(QImage image, Cicp cicp)
{
    std::array<double, 8> xy;
    if ((cicp.primaries == 1 && cicp.transfer == 13) || !Primaries(cicp.primaries, xy))
        return image;
    return Converted(std::move(image), RgbProfile(xy, Transfer(cicp.transfer)));
}

QImage ToSrgb(QImage image, const Embedded& colour)
{
    if (colour.cmykJpeg)  // converted while read (ReadCmykJpeg), or its profile is of no use
        return image;
    if (colour.cicp.primaries != 2 || colour.cicp.transfer != 2)
        return ToSrgb(std::move(image), colour.cicp);
    if (!colour.icc.isEmpty())
        return ToSrgb(std::move(image), colour.icc);
    if (colour.srgb || colour.gamma <= 0 || SrgbAsMeant(colour))
        return image;
    const bool chromaticities = colour.chromaticities != std::array<double, 8>{};
    return Converted(std::move(image), RgbProfile(chromaticities ? colour.chromaticities : SrgbChromaticities,
                                                  cmsBuildGamma(nullptr, 1 / colour.gamma)));
}

QImage ReadCmykJpeg(const QByteArray& bytes, const QByteArray& icc, QSize scaled, qint64 limitBytes, std::string& error)
{
    const Profile source(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    QImage image;
    bool inverted = false;
    if (!DecodeInk(bytes, scaled, limitBytes, image, inverted)) {
        error = Unreadable;
        return {};
    }
    const Profile srgb = SrgbFor(cmsSigRgbData);
    const Transform transform(source && cmsGetColorSpace(source.get()) == cmsSigCmykData
                                  ? cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                                       srgb.get(), LayoutOf(QImage::Format_RGB32).type,
                                                       INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)
                                  : nullptr);
    if (transform) {
        // In place, 4 bytes for 4: the ink becomes the colour, whose fourth
        // byte (Qt's alpha) Little CMS leaves holding black.
        Apply(transform.get(), image);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] |= 0xFF000000u;
        }
        image.setColorSpace(QColorSpace::SRgb);
    } else {  // a profile of no use: made RGB naively, as Qt's reader does
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<uchar*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const uchar* p = row + 4 * x;
                const auto left = [&](int k) { return inverted ? p[k] : 255 - p[k]; };  // of white: 255, no ink
                reinterpret_cast<QRgb*>(row)[x] =
                    qRgb(left(3) * left(0) / 255, left(3) * left(1) / 255, left(3) * left(2) / 255);
            }
        }
    }
    if (scaled.isValid() && image.size() != scaled)
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

void LoadColour()
{
    std::array<double, 8> p3;
    Primaries(12, p3);
    QImage sample(2, 2, QImage::Format_RGB32);
    sample.fill(Qt::gray);
    Converted(sample, RgbProfile(p3, SrgbCurve()));
    QImage deep(2, 2, QImage::Format_RGBA64);
    deep.fill(Qt::gray);
    Converted(deep, RgbProfile(p3, cmsBuildGamma(nullptr, 1.0)));
}

}  // namespace decoder
