// make_jingle: synthesizes the opening jingle played by the demo.
//
//   build/tools/make_jingle sample/MVDEMO.WAV    (from the top of the tree)
//
// A rising D major arpeggio in a music-box voice, then a ringing chord over a
// soft bass, with a short echo: 2.6 s, 22050 Hz, 16-bit mono PCM.
#include "tools/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 22050;
constexpr double Length = 2.6;  // seconds
constexpr double Pi = 3.14159265358979323846;

struct Note {
    double start;  // seconds
    double hz;
    double level;
    double decay;  // seconds for the level to fall to 1/e
};

// Note names as frequencies (equal temperament, A4 = 440 Hz).
constexpr double D3 = 146.83, D5 = 587.33, Fs5 = 739.99, A5 = 880.00, D6 = 1174.66, Fs6 = 1479.98, A6 = 1760.00;

const Note Score[] = {
    {0.00, D5, 0.55, 0.30},  {0.11, Fs5, 0.55, 0.30}, {0.22, A5, 0.55, 0.30},  {0.33, D6, 0.60, 0.30},
    {0.44, A5, 0.45, 0.25},  {0.55, D6, 0.55, 0.30},  {0.66, Fs6, 0.60, 0.35}, {0.90, D5, 0.45, 0.90},
    {0.90, Fs5, 0.40, 0.90}, {0.90, A5, 0.40, 0.90},  {0.90, D6, 0.50, 0.95},  {0.90, D3, 0.50, 0.80},
    {1.02, A6, 0.25, 0.60},
};

// A bell-like voice: the fundamental with two overtones that fade faster.
double voice(const Note& n, double t)
{
    if (t < 0)
        return 0;
    const double attack = std::min(1.0, t / 0.004);
    const double w = 2 * Pi * n.hz * t;
    const double tone = std::sin(w) * std::exp(-t / n.decay) + 0.30 * std::sin(2 * w) * std::exp(-t / (n.decay * 0.5)) +
                        0.12 * std::sin(3 * w) * std::exp(-t / (n.decay * 0.3));
    return n.level * attack * tone;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_jingle OUT.wav\n";
        return 2;
    }
    const int count = static_cast<int>(Length * Rate);
    std::vector<double> mix(count, 0.0);
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / Rate;
        for (const Note& n : Score)
            mix[i] += voice(n, t - n.start);
    }
    // Echo: 150 ms, each repeat at a third of the level before it.
    const int delay = Rate * 15 / 100;
    for (int i = delay; i < count; ++i)
        mix[i] += 0.33 * mix[i - delay];
    // Fade the tail to silence so that the sound ends without a click.
    const int fade = Rate * 3 / 10;
    for (int i = count - fade; i < count; ++i)
        mix[i] *= static_cast<double>(count - 1 - i) / fade;

    double peak = 0;
    for (double s : mix)
        peak = std::max(peak, std::abs(s));
    const double gain = peak > 0 ? 0.8 * 32767 / peak : 0;

    std::string data;
    for (double s : mix)
        little::Put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * gain))));

    const std::string wav = little::Wav(data, Rate);

    std::ofstream out(argv[1], std::ios::binary);
    out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    if (!out.flush()) {
        std::cerr << "make_jingle: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
