// Little-endian fields and the WAV container, for the generators and the
// tests that write BMP and WAV files byte by byte.
#pragma once

#include <cstdint>
#include <string>

namespace little {

inline void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// A mono 16-bit PCM WAV file around `samples` (little-endian sample bytes).
inline std::string Wav(const std::string& samples, uint32_t rate)
{
    std::string wav = "RIFF";
    Put32(wav, 36 + static_cast<uint32_t>(samples.size()));
    wav += "WAVEfmt ";
    Put32(wav, 16);
    Put16(wav, 1);  // PCM
    Put16(wav, 1);  // mono
    Put32(wav, rate);
    Put32(wav, rate * 2);
    Put16(wav, 2);
    Put16(wav, 16);
    wav += "data";
    Put32(wav, static_cast<uint32_t>(samples.size()));
    return wav + samples;
}

}  // namespace little
