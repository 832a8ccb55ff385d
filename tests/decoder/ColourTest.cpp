// Pictures that carry a colour profile, made sRGB at decode: flat patches of a
// known colour in each profile and container, whose sRGB values were worked
// out apart from Little CMS (the primaries' matrices, Bradford for D50); those
// without a profile, or with a damaged one, left as Qt decodes them; and one
// case through the confined decoder.
#include "decoder/Colour.h"

#include "decoder/Decode.h"
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/Pictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <lcms2.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using decoder::Decode;
using decoder::Use;
using XY = std::array<double, 8>;  // white, red, green, blue (x, y)

constexpr XY Srgb = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr XY P3 = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
constexpr XY AdobeRgb = {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
constexpr XY ProPhoto = {0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001};
constexpr XY Rec2020 = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};

QByteArray Saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray icc(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    return icc;
}

cmsToneCurve* SrgbCurve()
{
    const cmsFloat64Number p[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// An ICC profile of `xy` with `curve` on each channel (freed here).
QByteArray RgbIcc(const XY& xy, cmsToneCurve* curve)
{
    const cmsCIExyY white = {xy[0], xy[1], 1};
    const cmsCIExyYTRIPLE primaries = {{xy[2], xy[3], 1}, {xy[4], xy[5], 1}, {xy[6], xy[7], 1}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const QByteArray icc = Saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return icc;
}

// A printer's inks that are not ideal: cyan takes some green and magenta some
// blue, so the profile's colours differ from the naive 1 - ink that Qt shows.
// Ink amounts 0..1; sRGB values 0..1.
std::array<double, 3> Printed(double c, double m, double y, double k)
{
    return {(1 - c) * (1 - k), (1 - m) * (1 - 0.3 * c) * (1 - k), (1 - y) * (1 - 0.3 * m) * (1 - k)};
}

// A CMYK profile (a table from ink to Lab, as printers' profiles are) of those inks.
QByteArray CmykIcc()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        const std::array<double, 3> rgb = Printed(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0);
        cmsCIELab lab;
        cmsDoTransform(cargo, rgb.data(), &lab, 1);
        cmsFloat2LabEncoded(out, &lab);
        return 1;
    };
    cmsStageSampleCLut16bit(table, sample, toLab, 0);
    // Identity curves on either side: the form an ICC table from A to B takes.
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE cmyk = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(cmyk, 4.3);
    cmsSetDeviceClass(cmyk, cmsSigOutputClass);
    cmsSetColorSpace(cmyk, cmsSigCmykData);
    cmsSetPCS(cmyk, cmsSigLabData);
    cmsWriteTag(cmyk, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(cmyk, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return Saved(cmyk);
}

QByteArray Written(const QImage& image, const char* format, int quality = 100)
{
    return fixtures::Encoded(image, format, quality);
}

QByteArray Be32(quint32 v)
{
    const char b[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray Le32(quint32 v)
{
    const char b[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

// A PNG of `image` with `chunks` (type, then data) after its header.
QByteArray Png(const QImage& image, const std::vector<std::pair<const char*, QByteArray>>& chunks)
{
    QByteArray png = Written(image, "png");
    QByteArray added;
    for (const auto& [type, data] : chunks) {
        const QByteArray body = QByteArray(type, 4) + data;
        added += Be32(quint32(data.size())) + body +
                 Be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    }
    return png.insert(33, added);  // signature (8), IHDR (25)
}

QByteArray Iccp(const QByteArray& icc)
{
    QByteArray zipped = qCompress(icc).mid(4);  // zlib's stream, without Qt's length
    return QByteArray("profile\0\0", 9) + zipped;
}

QByteArray Gama(double gamma)
{
    return Be32(quint32(gamma * 100000 + 0.5));
}

QByteArray Chrm(const XY& xy)
{
    QByteArray data;
    for (const double v : xy)
        data += Be32(quint32(v * 100000 + 0.5));
    return data;
}

// A JPEG of `image` with `icc` in APP2 chunks after its start.
QByteArray Jpeg(const QImage& image, const QByteArray& icc)
{
    QByteArray jpeg = Written(image, "jpeg");
    QByteArray markers;
    const int most = 65519, count = int((icc.size() + most - 1) / most);
    for (int k = 0; k < count; ++k) {
        const QByteArray chunk = icc.mid(qsizetype(k) * most, most);
        const int length = int(chunk.size()) + 16;
        markers += QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) +
                   QByteArray("ICC_PROFILE\0", 12) + char(k + 1) + char(count) + chunk;
    }
    return jpeg.insert(2, markers);
}

// A lossless WebP of `image` in the extended format, with `icc`.
QByteArray Webp(const QImage& image, const QByteArray& icc)
{
    const QByteArray simple = Written(image, "webp");
    EXPECT_EQ(simple.mid(12, 4), "VP8L");
    const int w = image.width() - 1, h = image.height() - 1;
    const QByteArray vp8x = QByteArray("VP8X") + Le32(10) + char(0x20) + QByteArray(3, '\0') + char(w) + char(w >> 8) +
                            char(w >> 16) + char(h) + char(h >> 8) + char(h >> 16);
    QByteArray iccp = QByteArray("ICCP") + Le32(quint32(icc.size())) + icc;
    if (icc.size() % 2)
        iccp += '\0';
    const QByteArray body = QByteArray("WEBP") + vp8x + iccp + simple.mid(12);
    return QByteArray("RIFF") + Le32(quint32(body.size())) + body;
}

QByteArray Tiff(QImage image, const QByteArray& icc)
{
    image.setColorSpace(QColorSpace::fromIccProfile(icc));
    EXPECT_TRUE(image.colorSpace().isValid());
    return Written(image, "tiff");
}

// A CMYK JPEG of flat `ink` (0..1 each) with `icc`, by libjpeg: Adobe's
// convention (255: no ink, an Adobe marker) when `inverted`.
QByteArray CmykJpeg(const std::array<double, 4>& ink, const QByteArray& icc, bool inverted = true)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 16, info.image_height = 16, info.input_components = 4, info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = inverted;
    jpeg_start_compress(&info, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    std::vector<JSAMPLE> row;
    for (int x = 0; x < 16; ++x)
        for (const double v : ink)
            row.push_back(JSAMPLE(inverted ? 255 - int(v * 255 + 0.5) : int(v * 255 + 0.5)));
    while (info.next_scanline < 16) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    free(out);
    return bytes;
}

QImage Flat(QRgb colour)
{
    QImage image(16, 16, qAlpha(colour) == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QImage Grey(int level)
{
    QImage image(16, 16, QImage::Format_Grayscale8);
    image.fill(qRgb(level, level, level));
    return image;
}

QByteArray GreyIcc(double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    const QByteArray icc = Saved(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return icc;
}

QImage Flat16(double r, double g, double b)
{
    QImage image(16, 16, QImage::Format_RGBA64);
    image.fill(QColor::fromRgbF(float(r), float(g), float(b)));
    return image;
}

// The uses a picture is shown for, at a size where each scales a flat patch.
const std::vector<decoder::Request> Uses = {
    {Use::Natural, {}}, {Use::View, QSize(8, 8)}, {Use::Thumbnail, QSize(4, 4)}};

struct Patch {
    const char* name;
    std::function<QByteArray()> file;
    std::array<double, 3> srgb;  // expected, 0..255
    double tolerance;            // in 8-bit steps
};

// Tolerances: Little CMS keeps matrices and curves in 16-bit fixed point and
// rounds once more to 8 bits (1 step); a JPEG at quality 100 adds its own
// rounding of YCbCr (2); a CMYK table of 17 points a side is interpolated (3).
const std::vector<Patch> Patches = {
    {"P3 JPEG, as phones write it",
     [] { return Jpeg(Flat(qRgb(200, 120, 60)), RgbIcc(P3, SrgbCurve())); },
     {212.98, 115.00, 42.36},
     2},
    {"P3 PNG",
     [] {
         return Png(Flat(qRgb(200, 120, 60)), {{"iCCP", Iccp(RgbIcc(P3, SrgbCurve()))}});
     },
     {212.98, 115.00, 42.36},
     1},
    {"P3 PNG, half transparent (scaled premultiplied)",
     [] {
         return Png(Flat(qRgba(200, 120, 60, 128)), {{"iCCP", Iccp(RgbIcc(P3, SrgbCurve()))}});
     },
     {212.98, 115.00, 42.36},
     2},
    {"P3 WebP", [] { return Webp(Flat(qRgb(200, 120, 60)), RgbIcc(P3, SrgbCurve())); }, {212.98, 115.00, 42.36}, 1},
    {"P3 TIFF", [] { return Tiff(Flat(qRgb(200, 120, 60)), RgbIcc(P3, SrgbCurve())); }, {212.98, 115.00, 42.36}, 1},
    {"Adobe RGB PNG",
     [] {
         return Png(Flat(qRgb(180, 90, 60)), {{"iCCP", Iccp(RgbIcc(AdobeRgb, cmsBuildGamma(nullptr, 563 / 256.0)))}});
     },
     {204.88, 89.57, 55.55},
     1},
    {"ProPhoto PNG (D50)",
     [] {
         return Png(Flat(qRgb(170, 100, 70)), {{"iCCP", Iccp(RgbIcc(ProPhoto, cmsBuildGamma(nullptr, 1.8)))}});
     },
     {233.10, 96.34, 80.30},
     1},
    {"grey JPEG with a grey profile of gamma 1.8",
     [] { return Jpeg(Grey(128), GreyIcc(1.8)); },
     {146.41, 146.41, 146.41},
     2},
    {"CMYK JPEG, Adobe's inverted ink",
     [] {
         return CmykJpeg({0, 0.45, 0.15, 0}, CmykIcc());
     },
     {255 * Printed(0, 0.45, 0.15, 0)[0], 255 * Printed(0, 0.45, 0.15, 0)[1], 255 * Printed(0, 0.45, 0.15, 0)[2]},
     3},
    {"CMYK JPEG with black, plain ink",
     [] {
         return CmykJpeg({0.6, 0.2, 0.3, 0.3}, CmykIcc(), false);
     },
     {255 * Printed(0.6, 0.2, 0.3, 0.3)[0], 255 * Printed(0.6, 0.2, 0.3, 0.3)[1], 255 * Printed(0.6, 0.2, 0.3, 0.3)[2]},
     3},
    {"linear Rec.2020 16-bit PNG (iCCP)",
     [] {
         return Png(Flat16(0.2, 0.1, 0.05), {{"iCCP", Iccp(RgbIcc(Rec2020, cmsBuildGamma(nullptr, 1.0)))}});
     },
     {141.81, 83.68, 57.96},
     1},
    {"linear Rec.2020 16-bit PNG (cICP)",
     [] {
         return Png(Flat16(0.2, 0.1, 0.05), {{"cICP", QByteArray("\x09\x08\x00\x01", 4)}});
     },
     {141.81, 83.68, 57.96},
     1},
    {"linear 709 16-bit PNG (gAMA, cHRM)",
     [] {
         return Png(Flat16(0.2, 0.1, 0.05), {{"gAMA", Gama(1.0)}, {"cHRM", Chrm(Srgb)}});
     },
     {123.55, 89.04, 63.19},
     1},
};

const Patch& Named(const std::string& start)
{
    for (const Patch& patch : Patches) {
        if (std::string(patch.name).rfind(start, 0) == 0)
            return patch;
    }
    throw std::logic_error("no patch " + start);
}

std::array<double, 3> Mean(const QImage& image)
{
    std::array<double, 3> sum{};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum[0] += c.redF(), sum[1] += c.greenF(), sum[2] += c.blueF();
        }
    for (double& v : sum)
        v = v * 255 / (qint64(image.width()) * image.height());
    return sum;
}

QImage PlainQt(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

TEST(Colour, PatchesComeOutInSrgbForEveryUse)
{
    for (const Patch& patch : Patches) {
        SCOPED_TRACE(patch.name);
        const QByteArray file = patch.file();
        // What the file holds is far from what it means: unconverted, the
        // patch would fail.
        const std::array<double, 3> raw = Mean(PlainQt(file));
        double off = 0;
        for (int c = 0; c < 3; ++c)
            off = std::max(off, std::abs(raw[c] - patch.srgb[c]));
        EXPECT_GT(off, 3 * patch.tolerance);
        for (const decoder::Request& request : Uses) {
            SCOPED_TRACE(int(request.use));
            const decoder::Result result = Decode(file, request);
            ASSERT_TRUE(result.error.empty()) << result.error;
            const std::array<double, 3> got = Mean(result.image);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], patch.srgb[c], patch.tolerance) << "channel "
                                                                    << "rgb"[c];
            EXPECT_EQ(result.image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        }
    }
}

// A linear 16-bit picture's dark ramp keeps its steps through the
// conversion: made 8 bits first, the 256 steps below would be 13.
TEST(Colour, SixteenBitsStaySixteenBits)
{
    QImage ramp(256, 1, QImage::Format_RGBA64);
    for (int x = 0; x < 256; ++x)
        reinterpret_cast<QRgba64*>(ramp.scanLine(0))[x] = qRgba64(quint16(x), quint16(x), quint16(x), 0xFFFF);
    const QByteArray file = Png(ramp, {{"iCCP", Iccp(RgbIcc(Rec2020, cmsBuildGamma(nullptr, 1.0)))}});
    const QImage image = Decode(file, {Use::Natural, {}}).image;
    ASSERT_EQ(image.depth(), 64);
    std::set<quint16> steps;
    for (int x = 0; x < 256; ++x)
        steps.insert(reinterpret_cast<const QRgba64*>(image.constScanLine(0))[x].green());
    EXPECT_GT(steps.size(), 200U);
    // Linear 255/65535 in sRGB's curve: 1.055 v^(1/2.4) - 0.055.
    EXPECT_NEAR(reinterpret_cast<const QRgba64*>(image.constScanLine(0))[255].green(), 3244, 40);
}

// Pictures that are sRGB, said to be or by carrying no profile, and those
// whose profile is damaged: decoded as Qt decodes them, bit for bit.
TEST(Colour, OthersAreLeftAsDecoded)
{
    const QByteArray p3 = RgbIcc(P3, SrgbCurve());
    const QImage photo = Flat(qRgb(200, 120, 60));
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"JPEG without a profile", Written(photo, "jpeg")},
        {"PNG without a profile", Written(photo, "png")},
        {"PNG said to be sRGB", Png(photo, {{"sRGB", QByteArray(1, '\0')}, {"gAMA", Gama(1 / 2.2)}})},
        {"PNG of gamma 1/2.2, as writers put beside sRGB", Png(photo, {{"gAMA", Gama(1 / 2.2)}})},
        {"JPEG with an sRGB profile of Little CMS's", Jpeg(photo, Saved(cmsCreate_sRGBProfile()))},
        {"JPEG with a profile cut in half", Jpeg(photo, p3.left(p3.size() / 2))},
        {"JPEG with bytes for a profile", Jpeg(photo, QByteArray(600, 'x'))},
        {"PNG with its profile's zlib stream broken", Png(photo, {{"iCCP", Iccp(p3).left(40)}})},
        {"PNG whose profile is for CMYK", Png(photo, {{"iCCP", Iccp(CmykIcc())}})},
        {"CMYK JPEG without a profile", CmykJpeg({0, 0.45, 0.15, 0}, {})},
        {"CMYK JPEG with bytes for a profile", CmykJpeg({0, 0.45, 0.15, 0}, QByteArray(300, 'x'))},
        {"CMYK JPEG with an RGB profile", CmykJpeg({0, 0.45, 0.15, 0}, p3)},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const QImage qt = PlainQt(file);
        ASSERT_FALSE(qt.isNull());
        const decoder::Result result = Decode(file, {Use::Natural, {}});
        ASSERT_TRUE(result.error.empty()) << result.error;
        EXPECT_EQ(result.image.format(), qt.format());
        EXPECT_TRUE(result.image == qt) << "mean " << Mean(result.image)[1] << " against " << Mean(qt)[1];
    }
}

// A CMYK profile that is damaged past its header: the inks made RGB as Qt
// makes them, not a blank.
TEST(Colour, DamagedInkProfileShowsInksAsQtDoes)
{
    const QByteArray icc = CmykIcc();
    const QByteArray file = CmykJpeg({0, 0.45, 0.15, 0}, icc.left(icc.size() / 2));
    const decoder::Result result = Decode(file, {Use::Natural, {}});
    ASSERT_TRUE(result.error.empty()) << result.error;
    const std::array<double, 3> got = Mean(result.image), qt = Mean(PlainQt(file));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], qt[c], 1) << "channel "
                                      << "rgb"[c];
}

// A picture in the profile's own colours keeps its colour table, converted.
TEST(Colour, ColourTablesAreConverted)
{
    QImage indexed(16, 16, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(200, 120, 60), qRgb(0, 0, 0)});
    indexed.fill(0);
    const QByteArray file = Png(indexed, {{"iCCP", Iccp(RgbIcc(P3, SrgbCurve()))}});
    const std::array<double, 3> got = Mean(Decode(file, {Use::Natural, {}}).image);
    const std::array<double, 3> want = {212.98, 115.00, 42.36};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], 1) << "channel "
                                        << "rgb"[c];
}

// Through velora-decoder, confined: Little CMS and libjpeg open no file and
// make no call its filter forbids.
TEST(Colour, ConfinedDecoderConverts)
{
    int argc = 1;
    char name[] = "test_colour";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const struct {
        const char* file;
        QByteArray bytes;
        std::array<double, 3> srgb;
        double tolerance;
    } cases[] = {
        {"p3.jpg", Named("P3 JPEG").file(), Named("P3 JPEG").srgb, 2},
        {"cmyk.jpg", Named("CMYK JPEG, Adobe").file(), Named("CMYK JPEG, Adobe").srgb, 3},
        {"linear.png", Named("linear Rec.2020 16-bit PNG (iCCP)").file(), Named("linear Rec.2020").srgb, 1},
        // Large enough to be converted in bands on threads of its own.
        {"large.jpg", Jpeg(Flat(qRgb(200, 120, 60)).scaled(1024, 768), RgbIcc(P3, SrgbCurve())), Named("P3 JPEG").srgb,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        for (const QSize size : {QSize(), QSize(6, 6)}) {
            const toolkit::Picture picture = toolkit::LoadPicture(path.toStdString(), size);
            ASSERT_FALSE(picture.isNull());
            const std::array<double, 3> got = Mean(picture.toImage());
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], c.srgb[k], c.tolerance) << "channel "
                                                            << "rgb"[k];
        }
    }
}

}  // namespace
