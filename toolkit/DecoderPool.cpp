#include "toolkit/DecoderPool.h"

#include "decoder/Channel.h"
#include "decoder/Protocol.h"
#include "toolkit/Decoders.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <thread>
#include <vector>

extern char** environ;
// Debian 12's C library declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace toolkit::decoders {

namespace {

using decoder::Hello;
using Clock = std::chrono::steady_clock;

// A decoder has this long to load its readers and confine itself.
constexpr std::chrono::milliseconds StartLimit{20'000};

std::string Fault(int error)
{
    return std::generic_category().message(error);
}

// velora-decoder: where a test or a benchmark says; else installed beside the
// program (bin/../libexec/velora), or beside it in the build tree.
std::string DecoderProgram()
{
    if (const char* given = std::getenv("VELORA_DECODER"); given && *given)
        return given;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "velora-decoder";
    const std::string exe(self, std::size_t(n));
    const std::string dir = exe.substr(0, exe.rfind('/') + 1);
    const std::string installed = dir + "../libexec/velora/velora-decoder";
    return access(installed.c_str(), X_OK) == 0 ? installed : dir + "velora-decoder";
}

// Ends `d` and says how it ended.
siginfo_t End(const Decoder& d)
{
    pidfd_send_signal(d.process, SIGKILL, nullptr, 0);
    siginfo_t info{};
    while (waitid(P_PIDFD, id_t(d.process), &info, WEXITED) < 0 && errno == EINTR) {
    }
    close(d.process);
    close(d.socket);
    return info;
}

// Starts the decoder process that forks the others (decoder/Forks.h).
bool StartForks(Decoder& forks, std::string& error)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = "cannot start the picture decoder: " + Fault(errno);
        return false;
    }
    const std::string program = DecoderProgram();
    std::vector<std::string> words = {program, std::to_string(getpid())};
    words.insert(words.end(), DecoderArguments.begin(), DecoderArguments.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], decoder::ChannelFd);
    int failed = posix_spawn(&forks.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    forks.socket = ends[0];
    if (!failed && (forks.process = pidfd_open(forks.pid, 0)) < 0) {
        kill(forks.pid, SIGKILL);  // still unreaped: the id is its own
        waitpid(forks.pid, nullptr, 0);
        failed = errno;
    }
    if (failed) {
        close(forks.socket);
        forks = {};
        error = "cannot start the picture decoder " + program + ": " + Fault(failed);
        return false;
    }
    return true;
}

// One message of `size` from `socket` within the start limit, with the
// descriptor that came with it (-1: none).
bool ReceiveInTime(int socket, void* message, std::size_t size, int& fd)
{
    fd = -1;
    return decoder::Readable(socket, Clock::now() + StartLimit) &&
           decoder::Receive(socket, message, size, fd, false) == ssize_t(size);
}

// A decoder forked by `forks`, waited for until it says it is confined.
// False, with `forks` ended, when `forks` does not answer.
bool Fork(Decoder& forks, Decoder& d, std::string& error)
{
    decoder::ForkMessage answer;
    if (!decoder::Send(forks.socket, &answer, sizeof answer, -1) ||
        !ReceiveInTime(forks.socket, &answer, sizeof answer, d.socket) || answer.magic != decoder::ForkMagic) {
        if (d.socket >= 0)
            close(d.socket);
        error = "the picture decoder did not start: " + Ending(End(forks));
        forks = {};
        return false;
    }
    // The program's own child (CLONE_PARENT), unreaped: the id is its own.
    if (answer.pid <= 0 || d.socket < 0 || (d.process = pidfd_open(answer.pid, 0)) < 0) {
        if (d.socket >= 0)
            close(d.socket);
        error = "cannot start the picture decoder: " + Fault(answer.error ? answer.error : errno);
        return false;
    }
    d.pid = answer.pid;
    Hello hello;
    int fd = -1;
    const bool said = ReceiveInTime(d.socket, &hello, sizeof hello, fd) && hello.magic == decoder::HelloMagic;
    if (fd >= 0)
        close(fd);
    if (!said) {
        error = "the picture decoder did not start: " + Ending(End(d));
        return false;
    }
    static std::once_flag told;
    if (!hello.filtered && hello.filterError != 0)
        std::call_once(told, [&] {
            std::cerr << "velora: the picture decoder runs without its system-call filter (" << Fault(hello.filterError)
                      << "): a hostile picture could reach your files\n";
        });
    return true;
}

// A decoder, with the process that forks them started first if there is none.
bool Start(Decoder& forks, Decoder& d, std::string& error)
{
    return (forks.pid > 0 || StartForks(forks, error)) && Fork(forks, d, error);
}

// The decoders: one a core this process may use, started by a thread of
// their own (a process started by a thread ends when that thread does).
class Pool {
public:
    // A decoder of the pool, started now if none is free and there may be more.
    bool Acquire(Decoder& d, std::string& error)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!idle_.empty()) {
                d = idle_.back();
                idle_.pop_back();
                return true;
            }
            if (alive_ + starting_ == 0 && !failure_.empty() && asked_) {
                error = failure_;
                asked_ = false;  // the next picture tries again
                return false;
            }
            if (alive_ + starting_ < Cores() && wanted_ <= alive_ + starting_) {
                wanted_ = alive_ + starting_ + 1;
                asked_ = true;
                StartThread();
                wake_.notify_all();
                if (!started_)
                    continue;  // the failure is told above
            }
            changed_.wait(lock);
        }
    }
    void Release(const Decoder& d)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.push_back(d);
        }
        changed_.notify_all();
    }
    // Ends `d`, to be replaced in the background; how it ended.
    siginfo_t Discard(const Decoder& d)
    {
        const siginfo_t status = End(d);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --alive_;
            all_.erase(std::remove_if(all_.begin(), all_.end(), [&](const Decoder& a) { return a.pid == d.pid; }),
                       all_.end());
        }
        wake_.notify_all();
        return status;
    }
    // At the program's end: every decoder ended and waited for, busy or not,
    // so that none outlives it even for a moment.
    void EndAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        wanted_ = 0;
        std::vector<Decoder> every = all_;
        if (forks_.pid > 0)
            every.push_back(forks_);
        for (const Decoder& d : every) {
            pidfd_send_signal(d.process, SIGKILL, nullptr, 0);
            siginfo_t info{};
            while (waitid(P_PIDFD, id_t(d.process), &info, WEXITED) < 0 && errno == EINTR) {
            }
        }
    }
    void Warm(bool wait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_ = std::max(wanted_, Cores());
        StartThread();
        wake_.notify_all();
        if (wait)
            changed_.wait(lock, [&] { return !started_ || alive_ >= wanted_ || (!failure_.empty() && !starting_); });
    }

private:
    static int Cores()
    {
        static const int cores = [] {
            cpu_set_t set;
            CPU_ZERO(&set);
            return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
        }();
        return cores;
    }
    // With the lock held. Never joined: it waits to the process's end.
    void StartThread()
    {
        if (started_)
            return;
        try {
            std::thread([this] { Serve(); }).detach();
            started_ = true;
        } catch (const std::system_error& failure) {
            failure_ = "cannot start a thread for the picture decoders: " + failure.code().message();
            changed_.notify_all();
        }
    }
    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return alive_ + starting_ < wanted_; });
            ++starting_;
            Decoder forks = forks_, d;
            lock.unlock();
            std::string error;
            const bool started = Start(forks, d, error);
            lock.lock();
            --starting_;
            if (ending_) {
                if (started)
                    End(d);
                if (forks.pid > 0 && forks.pid != forks_.pid)
                    End(forks);
                changed_.notify_all();
                continue;
            }
            forks_ = forks;
            if (started) {
                ++alive_;
                idle_.push_back(d);
                all_.push_back(d);
                failure_.clear();
            } else {
                failure_ = error;
                wanted_ = alive_ + starting_;  // no more until asked again
            }
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, changed_;
    std::vector<Decoder> idle_, all_;
    Decoder forks_;  // the process that forks the others; pid -1: none yet
    int alive_ = 0, starting_ = 0, wanted_ = 0;
    bool started_ = false, asked_ = false, ending_ = false;
    std::string failure_;
};

// Never deleted: its thread waits on it to the process's end.
Pool& Decoders()
{
    static Pool* pool = [] {
        std::atexit([] { Decoders().EndAll(); });
        return new Pool;
    }();
    return *pool;
}

}  // namespace

std::string Ending(const siginfo_t& end)
{
    if (end.si_code == CLD_EXITED)
        return "the decoder ended (status " + std::to_string(end.si_status) + ")";
    if (end.si_status == SIGSYS)
        return "the decoder was stopped by its sandbox: it tried what decoding has no need of";
    return std::string("the decoder crashed (") + strsignal(end.si_status) + ")";
}

bool Acquire(Decoder& d, std::string& error)
{
    return Decoders().Acquire(d, error);
}

void Release(const Decoder& d)
{
    Decoders().Release(d);
}

siginfo_t Discard(const Decoder& d)
{
    return Decoders().Discard(d);
}

void Warm(bool wait)
{
    Decoders().Warm(wait);
}

}  // namespace toolkit::decoders
