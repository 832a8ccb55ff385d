/*
 * Wraps sendmsg, recvmsg and poll so that bytes and an open descriptor travel together as
 * SCM_RIGHTS data. Nothing is kept between calls, and the caller owns whatever descriptor it
 * receives. Calls interrupted by a signal are repeated.
 */
#include "decoder/Channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace decoder {

bool Send(int socket, const void* data, std::size_t size, int fd)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t sent;
    do
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(size);
}

ssize_t Receive(int socket, void* data, std::size_t size, int& fd, bool wait)
{
    // Room for four descriptors though one is kept, so that extras arrive and can be closed below.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    fd = -1;
    ssize_t got;
    do
        got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
    while (got < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); got >= 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // The header's length comes off first: two descriptors of 4 bytes leave 8, so count is 2.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + k * sizeof(int), sizeof received);
            if (fd < 0)
                fd = received;
            else
                close(received);
        }
    }
    // fd may already be set here, so the caller can have a descriptor to close even on -1.
    if (got >= 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
        got = -1;  // more than a message of ours
    return got;
}

bool Readable(int socket, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Worked out anew each round, so an interrupted poll does not restart the full wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{socket, POLLIN, 0};
        // A deadline already past gives 0, a single look; a negative timeout would make poll wait
        // forever.
        const int ready = poll(&p, 1, int(std::clamp<long long>(left.count(), 0, 1 << 30)));
        // A hang-up or socket error also counts, and is left for Receive to report.
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

}  // namespace decoder
