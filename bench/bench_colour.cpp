// What converting a picture to sRGB by its profile costs: a 24 Mpx photo-like
// JPEG with a Display P3 profile (what phones write) against the same file
// without one, decoded at its natural size, for the profile's view and as a
// thumbnail; and the conversion alone, at 8 and at 16 bits a channel.
#include "bench/Photo.h"
#include "decoder/Colour.h"
#include "decoder/Decode.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>

#include <lcms2.h>

namespace {

constexpr int Width = 6000, Height = 4000;  // 24 Mpx, a camera's 3:2
const QSize ViewSize(1280, 853);            // the enlarged window on a large screen
const QSize ThumbnailSize(160, 107);

QByteArray P3Profile()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    const cmsFloat64Number p[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, p);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray icc(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return icc;
}

// The photo as a JPEG, with the profile in one APP2 chunk when `tagged`.
const QByteArray& Photo(bool tagged)
{
    static const QByteArray plain = [] {
        const std::string jpeg = benchphoto::Jpeg(benchphoto::Pixels(Width, Height, 1), Width, Height, false);
        return QByteArray(jpeg.data(), qsizetype(jpeg.size()));
    }();
    static const QByteArray p3 = [] {
        const QByteArray icc = P3Profile();
        const int length = int(icc.size()) + 16;
        const QByteArray marker = QByteArray("\xFF\xE2", 2) + char(length >> 8) + char(length & 0xFF) +
                                  QByteArray("ICC_PROFILE\0", 12) + char(1) + char(1) + icc;
        return QByteArray(plain).insert(2, marker);
    }();
    return tagged ? p3 : plain;
}

void Decoded(benchmark::State& state, decoder::Use use, QSize size)
{
    const QByteArray& file = Photo(state.range(0) != 0);
    for (auto _ : state) {
        const decoder::Result result = decoder::Decode(file, {use, size});
        benchmark::DoNotOptimize(result.image.constBits());
    }
    state.SetLabel(state.range(0) ? "P3 profile" : "no profile");
}

void BM_DecodeNatural(benchmark::State& state)
{
    Decoded(state, decoder::Use::Natural, {});
}
BENCHMARK(BM_DecodeNatural)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeView(benchmark::State& state)
{
    Decoded(state, decoder::Use::View, ViewSize);
}
BENCHMARK(BM_DecodeView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeThumbnail(benchmark::State& state)
{
    Decoded(state, decoder::Use::Thumbnail, ThumbnailSize);
}
BENCHMARK(BM_DecodeThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversion alone on decoded pixels: RGB32 as a JPEG gives them, RGBA64
// as a 16-bit PNG does. Each pass converts a fresh copy.
void BM_ToSrgb(benchmark::State& state)
{
    const bool deep = state.range(0) != 0;
    const QSize size = state.range(1) ? ViewSize : QSize(Width, Height);
    QImage pixels(size, deep ? QImage::Format_RGBA64 : QImage::Format_RGB32);
    const std::vector<unsigned char> rgb = benchphoto::Pixels(size.width(), size.height(), 2);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const unsigned char* p = &rgb[(qsizetype(y) * size.width() + x) * 3];
            pixels.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    const QByteArray icc = P3Profile();
    for (auto _ : state) {
        state.PauseTiming();
        QImage copy = pixels.copy();
        state.ResumeTiming();
        copy = decoder::ToSrgb(std::move(copy), icc);
        benchmark::DoNotOptimize(copy.constBits());
    }
    state.SetLabel(std::string(deep ? "16 bits" : "8 bits") + (state.range(1) ? ", view size" : ", 24 Mpx"));
}
BENCHMARK(BM_ToSrgb)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a picture without a profile pays: its markers read, nothing converted.
void BM_ReadEmbedded(benchmark::State& state)
{
    const QByteArray& file = Photo(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder::ReadEmbedded(file).icc.size());
    state.SetLabel(state.range(0) ? "P3 profile" : "no profile");
}
BENCHMARK(BM_ReadEmbedded)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
