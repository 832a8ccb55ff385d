#include "decoder/Forks.h"

#include "decoder/Channel.h"
#include "decoder/Protocol.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sched.h>

namespace decoder {

namespace {

// fork() as the C library's, but with the program as the parent. The C
// library keeps the forking thread's id as the new one's; only the main
// thread has it, and it never signals itself: a decoder decodes on a thread
// it starts afresh.
pid_t ForkForProgram()
{
    return pid_t(syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

[[noreturn]] void RunDecoder(long program, int channel, const std::function<void()>& decoder)
{
    if (dup2(channel, ChannelFd) != ChannelFd)
        _exit(1);
    close(channel);
    // Forked without it; it names the parent at the time it is set.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != program)
        _exit(0);  // the program ended before the line above
    prctl(PR_SET_NAME, "velora-decoder");
    decoder();
    _exit(0);
}

}  // namespace

void ServeForks(long program, const std::function<void()>& decoder)
{
    prctl(PR_SET_NAME, "velora-forks");
    for (;;) {
        ForkMessage ask;
        int fd = -1;
        if (Receive(ChannelFd, &ask, sizeof ask, fd, true) != ssize_t(sizeof ask) || ask.magic != ForkMagic)
            return;
        if (fd >= 0)
            close(fd);
        ForkMessage answer;
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            answer.error = errno;
        } else if ((answer.pid = ForkForProgram()) == 0) {
            close(ends[0]);
            RunDecoder(program, ends[1], decoder);
        } else {
            if (answer.pid < 0)
                answer.error = errno;
            close(ends[1]);
        }
        const bool sent = Send(ChannelFd, &answer, sizeof answer, answer.pid > 0 ? ends[0] : -1);
        if (ends[0] >= 0)
            close(ends[0]);
        if (!sent)
            return;
    }
}

}  // namespace decoder
