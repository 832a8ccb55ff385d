// Background sound: one WAV file at a time, played without blocking.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace toolkit {

constexpr uint32_t SND_ASYNC = 1;      // return at once, play in the background
constexpr uint32_t SND_NODEFAULT = 2;  // no default sound for a missing file

// Starts playing `file` (relative to the working directory) in the
// background, ending any sound still playing. A file that cannot be played
// ends the sound and plays nothing. Returns whether the file plays.
// There is no default sound: a missing file without SND_NODEFAULT, or a
// machine without sound, is told once on stderr instead, once for the run.
// Every request returns at once; the sound may outlast its window. Only a
// first sound without PrepareSound before it starts the device on the
// caller's thread.
bool PlaySound(const std::string& file, uint32_t flags);

// Starts the sound device on a thread of its own, opened for the format of
// `file`, so that a PlaySound of it soon after finds it ready: loading the
// sound library and starting its driver is the slowest part of a first sound.
// A PlaySound made before the device is ready is kept, the latest one only,
// and carried out by that thread once the device is ready; it returns whether
// the file can be read. A sound whose device is ready more than
// SoundStartBound after its request is not played, and that is told. Does
// nothing when the device was started or tried before. A failure is told as
// PlaySound tells it; a file that cannot be read is told only by its PlaySound.
void PrepareSound(const std::string& file);

// The opening jingle is asked for 0.4 s into the demo and its letters are
// drawn from 0.6 to 1.4 s after that: a jingle starting later than the middle
// of the drawing no longer goes with it, and would still be playing when the
// demo has gone.
constexpr std::chrono::milliseconds SoundStartBound{1000};

// Tests install PlaySoundHook to take the requests instead of playing them.
inline std::function<bool(const std::string& file, uint32_t flags)> PlaySoundHook;

// Called on PrepareSound's thread just before the device starts: tests make it
// block, as a sound server does that takes the connection and never answers.
inline std::function<void()> SoundStartHook;

}  // namespace toolkit
