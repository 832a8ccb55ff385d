// The decoder processes: one a core this process may use, started in the
// background by a thread of their own (a process started by a thread ends
// when that thread does), each confined before its first picture. They are
// forked by one more, started first, that loads the readers for all.
#pragma once

#include <sys/types.h>

#include <signal.h>
#include <string>

namespace toolkit::decoders {

struct Decoder {
    pid_t pid = -1;
    int process = -1;  // its pidfd: signalled and waited for without a race with a reused id
    int socket = -1;
};

// A free decoder for one request, started now if none is free and there may
// be more; false, with why in `error`, when none can be started.
bool Acquire(Decoder& d, std::string& error);
// Gives `d` back, ready for the next request.
void Release(const Decoder& d);
// Ends `d`, to be replaced in the background; how it ended.
siginfo_t Discard(const Decoder& d);
// Starts every decoder there may be, in the background; `wait`: waits for them.
void Warm(bool wait);

// What became of a decoder that ended, as waitid tells it.
std::string Ending(const siginfo_t& end);

}  // namespace toolkit::decoders
