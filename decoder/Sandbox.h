// The decoder process confined: what it may do once the image readers are
// loaded is compute, use memory, and talk to the program over its socket.
#pragma once

#include "decoder/Protocol.h"

namespace decoder {

// Before anything of a picture is read: ends with the program (`parent`),
// keeps no descriptor but the standard ones and the channel, writes no core
// file, opens few descriptors and maps a bounded amount of memory. False
// when the program is already gone.
bool Detach(long parent);

// No new privileges, Landlock denying the file system (and the network and
// signals, where the kernel can), and the system-call filter, which kills the
// process at any call decoding has no need of. `filter` false leaves the
// filter off: for the tests that show what Landlock alone refuses. Says what
// took effect.
Hello Confine(bool filter);

}  // namespace decoder
