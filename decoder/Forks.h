// The decoders share one loaded process. The program starts one decoder
// process, which loads every image reader and then only makes the others by
// forking itself, so the libraries' relocated pages are in memory once
// instead of once a decoder. It parses nothing of a picture: it reads only
// the program's fixed-size asks for one more.
#pragma once

#include <functional>

namespace decoder {

// Answers each ForkMessage on ChannelFd with a new process running `decoder`
// with a channel of its own at ChannelFd, sent back with its process id.
// The new process is the program's child, not this one's, so the program
// waits for it and learns how it ended. Returns when the program is gone.
void ServeForks(long program, const std::function<void()>& decoder);

}  // namespace decoder
