// Background sound: one WAV file at a time, played without blocking.
#pragma once

#include <cstdint>
#include <string>

namespace toolkit {

constexpr uint32_t SND_ASYNC = 1;      // return at once, play in the background
constexpr uint32_t SND_NODEFAULT = 2;  // no default sound for a missing file

// Starts playing `file` (relative to the working directory) in the
// background, ending any sound still playing. A file that cannot be played
// ends the sound and plays nothing. Returns whether the file plays.
bool PlaySound(const std::string& file, uint32_t flags);

}  // namespace toolkit
