// The socket between the program and a decoder: one message a datagram,
// with at most one descriptor (a memfd) riding along.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace decoder {

// Sends `size` bytes, and `fd` with them unless it is -1. False when the
// other end is gone.
bool Send(int socket, const void* data, std::size_t size, int fd);

// One message into `data` and the descriptor that came with it in `fd` (-1:
// none; any further one is closed). The length read; -1 on an error or a
// message longer than `size`. `wait` false: returns at once when none is there.
ssize_t Receive(int socket, void* data, std::size_t size, int& fd, bool wait);

// Waits until `socket` has a message or was closed; false when `deadline`
// came first.
bool Readable(int socket, std::chrono::steady_clock::time_point deadline);

}  // namespace decoder
