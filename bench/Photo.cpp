/*
 * Draws a synthetic photo from seeded noise and compresses it with TurboJPEG. Pixels computes
 * slow-changing fields on a coarse grid, interpolates them for each pixel, and uses two of them to
 * divide the picture into coloured regions. Fine texture comes from one shared tile, and grain
 * from a hash of the pixel's position. Nothing is drawn from a random generator, so the result
 * depends on the size and the seed alone.
 */
#include "bench/Photo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <turbojpeg.h>

namespace benchphoto {
namespace {

// Mixes the three values by multiplying and shifting; unsigned arithmetic wraps by definition, so
// equal arguments give equal results.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    return h ^ (h >> 15);
}

// Smooth value noise in [-1, 1] with lattice cells of `cell` pixels.
float Noise(float x, float y, float cell, std::uint32_t seed)
{
    const float fx = x / cell, fy = y / cell;
    // Tile passes negative coordinates, where floor still leaves a fraction from 0 up to 1;
    // truncation would not.
    const float ix = std::floor(fx), iy = std::floor(fy);
    float tx = fx - ix, ty = fy - iy;
    // The curve 3t² - 2t³ is flat at 0 and 1, so neighbouring cells meet without a crease.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const auto at = [&](int dx, int dy) {
        // The low 16 bits, 0 to 65535, map to -1 to 1.
        return float(Hash(std::uint32_t(int(ix) + dx), std::uint32_t(int(iy) + dy), seed) & 0xffff) / 32767.5f - 1;
    };
    const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
    const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
    return top + (bottom - top) * ty;
}

// Octaves from `largest` down to `smallest` pixels, each `gain` times the one before.
float Octaves(float x, float y, float largest, float smallest, float gain, std::uint32_t seed)
{
    float sum = 0, amplitude = 1, total = 0;
    // From 64 down to 2 this makes six octaves, each with the next seed so that their patterns
    // differ. The largest cell must not be below the smallest: with no octave, the division below
    // would be 0 by 0.
    for (float cell = largest; cell >= smallest; cell /= 2, amplitude *= gain, ++seed) {
        sum += amplitude * Noise(x, y, cell, seed);
        total += amplitude;
    }
    // Dividing by the total keeps the sum within -1 to 1 whatever the gain; the result can then
    // reach 1.8 either way.
    return sum / total * 1.8f;
}

// Fine texture, the same for every picture (each takes it at offsets of its own):
// computed once, it keeps a picture's cost to a few lookups a pixel.
constexpr int TileBits = 10, TileSide = 1 << TileBits, TileMask = TileSide - 1;

// The static is filled on the first call, which bears the whole cost; later calls return the same
// tile.
const std::vector<float>& Tile()
{
    static const std::vector<float> tile = [] {
        std::vector<float> t(std::size_t(TileSide) * TileSide);
        for (int y = 0; y < TileSide; ++y)
            for (int x = 0; x < TileSide; ++x) {
                const float fx = float(x), fy = float(y);
                // Wrapped at the tile's edge by blending with the copy a tile away.
                const float wx = fx / TileSide, wy = fy / TileSide;
                auto texture = [](float px, float py) {
                    const float soft = Octaves(px, py, 64, 2, 1.1f, 77);
                    // The ridge peaks at 1 where the noise crosses zero, and the cube below
                    // narrows it to thin lines.
                    const float ridge = 1 - 2 * std::fabs(Noise(px, py, 24, 91));  // strands and creases
                    return 0.7f * soft + 0.5f * ridge * ridge * ridge;
                };
                const float a = texture(fx, fy), b = texture(fx - TileSide, fy);
                const float c = texture(fx, fy - TileSide), d = texture(fx - TileSide, fy - TileSide);
                // At x = 0 the blend is all a, the texture at 0; towards x = 1024 it becomes b,
                // which there also reaches the texture at 0, so the sides join.
                const float top = a + (b - a) * wx, bottom = c + (d - c) * wx;
                t[std::size_t(y) * TileSide + std::size_t(x)] = top + (bottom - top) * wy;
            }
        return t;
    }();
    return tile;
}

// Tuned for about 0.35 bytes a pixel at quality 90, 4:2:0 (make_bench_data prints it).
constexpr float DetailAmount = 300, GrainAmount = 0.6f;

float Edge(float v)
{
    // Goes from 0 to 1 while v moves from -1/1200 to 1/1200, so the field's zero line becomes a
    // nearly hard outline.
    return std::clamp(v * 600 + 0.5f, 0.0f, 1.0f);
}

}  // namespace

std::vector<unsigned char> Pixels(int width, int height, unsigned seed)
{
    // The smooth fields on a grid of 16 pixels, drawn bilinearly from it.
    constexpr int Grid = 16;
    enum { Light, Warm, Cool, Split1, Split2, Detail, Fields };
    // Interpolation reads one grid point past the pixel's cell. For a width of 2000 there are 127
    // points, and the last pixel uses points 124 and 125.
    const int gw = width / Grid + 2, gh = height / Grid + 2;
    std::vector<float> grid(std::size_t(Fields) * std::size_t(gw) * std::size_t(gh));
    const float largest = float(std::max(width, height)) / 3;
    for (int f = 0; f < Fields; ++f)
        for (int j = 0; j < gh; ++j)
            for (int i = 0; i < gw; ++i) {
                const float x = float(i * Grid), y = float(j * Grid);
                // Octaves counts its seed upwards, so fields lie 13 apart; the six fields span
                // less than 97, which keeps them clear of the next picture's seeds.
                const std::uint32_t s = seed * 97 + std::uint32_t(f) * 13;
                const float v = f == Split1 || f == Split2 ? Octaves(x, y, largest, 48, 0.5f, s)
                                                           : Octaves(x, y, largest, 32, 0.6f, s);
                grid[(std::size_t(f) * std::size_t(gh) + std::size_t(j)) * std::size_t(gw) + std::size_t(i)] = v;
            }

    // Four colours, one for each region the two splits make.
    float palette[4][3];
    for (int c = 0; c < 4; ++c) {
        // Grey is 50 to 199 and each channel moves it by -35 to 34, so a palette value stays
        // within 15 to 233.
        const float grey = 50 + float(Hash(std::uint32_t(c), 9, seed) % 150);
        for (int k = 0; k < 3; ++k)
            palette[c][k] = grey + float(int(Hash(std::uint32_t(c), std::uint32_t(k), seed) % 70) - 35);
    }
    int offsets[2][2];
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 2; ++k)
            offsets[r][k] = int(Hash(std::uint32_t(r), std::uint32_t(k) + 7, seed) & TileMask);

    const std::vector<float>& tile = Tile();
    std::vector<int> column(static_cast<std::size_t>(width));
    std::vector<float> across(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        column[std::size_t(x)] = x / Grid;
        across[std::size_t(x)] = float(x % Grid) / Grid;
    }
    std::vector<unsigned char> rgb(std::size_t(width) * std::size_t(height) * 3);
    std::vector<float> row(std::size_t(Fields) * std::size_t(gw));
    for (int y = 0; y < height; ++y) {
        const int j = y / Grid;
        const float down = float(y % Grid) / Grid;
        // Interpolates down the grid once for the whole row, leaving only the step across to be
        // done for each pixel.
        for (int f = 0; f < Fields; ++f) {
            const float* a = &grid[(std::size_t(f) * std::size_t(gh) + std::size_t(j)) * std::size_t(gw)];
            const float* b = a + gw;
            float* out = &row[std::size_t(f) * std::size_t(gw)];
            for (int i = 0; i < gw; ++i)
                out[i] = a[i] + (b[i] - a[i]) * down;
        }
        unsigned char* out = &rgb[std::size_t(y) * std::size_t(width) * 3];
        for (int x = 0; x < width; ++x) {
            const int i = column[std::size_t(x)];
            const float t = across[std::size_t(x)];
            float v[Fields];
            for (int f = 0; f < Fields; ++f) {
                const float* r = &row[std::size_t(f) * std::size_t(gw) + std::size_t(i)];
                v[f] = r[0] + (r[1] - r[0]) * t;
            }
            const float e1 = Edge(v[Split1]), e2 = Edge(v[Split2]);
            // The two sides of the first split read the tile at different offsets, so the texture
            // breaks at the outline as it does between objects.
            const int region = e1 > 0.5f;
            const float texture = tile[std::size_t((y + offsets[region][1]) & TileMask) * TileSide +
                                       std::size_t((x + offsets[region][0]) & TileMask)];
            // The factor runs from 0.1 to 1.4, so texture is scaled by 30 to 420, and by 165 where
            // the field is 0.
            const float amount = DetailAmount * std::clamp(0.55f + 0.8f * v[Detail], 0.1f, 1.4f);
            const float shade = 1 + 0.35f * v[Light];
            const float grain = float(int(Hash(std::uint32_t(x), std::uint32_t(y), seed) & 15) - 8) * GrainAmount;
            const float detail = texture * amount + grain;
            const float chroma[3] = {22 * v[Warm], -10 * (v[Warm] + v[Cool]), 22 * v[Cool]};
            for (int k = 0; k < 3; ++k) {
                const float top = palette[0][k] + (palette[1][k] - palette[0][k]) * e1;
                const float bottom = palette[2][k] + (palette[3][k] - palette[2][k]) * e1;
                const float base = top + (bottom - top) * e2;
                // Clamped before the cast, since converting a float outside the range of unsigned
                // char is undefined.
                out[3 * x + k] =
                    static_cast<unsigned char>(std::clamp(base * shade + chroma[k] + detail, 0.0f, 255.0f));
            }
        }
    }
    return rgb;
}

std::string Jpeg(const std::vector<unsigned char>& rgb, int width, int height, bool progressive)
{
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    if (!handle)
        return {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
    // A pitch of 0 means tightly packed rows. With a null buffer TurboJPEG allocates the output
    // itself, so both paths release it with tjFree, and the bytes are copied out first.
    if (tjCompress2(handle.get(), rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_420, 90, flags) != 0) {
        tjFree(buffer);
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    return bytes;
}

}  // namespace benchphoto
