#include "toolkit/Decoders.h"

#include "decoder/Protocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <thread>

extern char** environ;
// Debian 12's C library declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace toolkit {

namespace {

using decoder::Hello;
using decoder::ReplyMessage;
using decoder::RequestMessage;
using decoder::Result;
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
    return sendmsg(socket, &message, MSG_NOSIGNAL) == ssize_t(size);
}

// Waits until `socket` has something to read (or was closed) before
// `deadline`; false when the time ran out.
bool Readable(int socket, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{socket, POLLIN, 0};
        const int ready = poll(&p, 1, int(std::clamp<long long>(left.count(), 0, 1 << 30)));
        if (ready > 0)
            return true;
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return false;
    }
}

// One message and the descriptor that came with it (-1: none; every other
// descriptor a message might carry is closed). The length read, -1 on error.
ssize_t Receive(int socket, void* data, std::size_t size, int& fd)
{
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
        got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); got >= 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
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
    if (got >= 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
        got = -1;  // more than a message of ours
    return got;
}

// What became of a decoder that ended, as waitid tells it.
std::string Ending(const siginfo_t& end)
{
    if (end.si_code == CLD_EXITED)
        return "the decoder ended (status " + std::to_string(end.si_status) + ")";
    if (end.si_status == SIGSYS)
        return "the decoder was stopped by its sandbox: it tried what decoding has no need of";
    return std::string("the decoder crashed (") + strsignal(end.si_status) + ")";
}

struct Decoder {
    pid_t pid = -1;
    int process = -1;  // its pidfd: signalled and waited for without a race with a reused id
    int socket = -1;
};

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

// Starts a decoder and waits for it to say it is confined.
bool Start(Decoder& d, std::string& error)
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
    int failed = posix_spawn(&d.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    d.socket = ends[0];
    if (!failed && (d.process = pidfd_open(d.pid, 0)) < 0) {
        kill(d.pid, SIGKILL);  // still unreaped: the id is its own
        waitpid(d.pid, nullptr, 0);
        failed = errno;
    }
    if (failed) {
        close(d.socket);
        error = "cannot start the picture decoder " + program + ": " + Fault(failed);
        return false;
    }
    Hello hello;
    int fd = -1;
    const bool said = Readable(d.socket, Clock::now() + StartLimit) &&
                      Receive(d.socket, &hello, sizeof hello, fd) == ssize_t(sizeof hello) &&
                      hello.magic == decoder::HelloMagic;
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
        for (const Decoder& d : all_) {
            pidfd_send_signal(d.process, SIGKILL, nullptr, 0);
            siginfo_t info{};
            while (waitid(P_PIDFD, id_t(d.process), &info, WEXITED) < 0 && errno == EINTR) {
            }
        }
    }
    void Warm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = std::max(wanted_, Cores());
        StartThread();
        wake_.notify_all();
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
            lock.unlock();
            Decoder d;
            std::string error;
            const bool started = Start(d, error);
            lock.lock();
            --starting_;
            if (ending_) {
                End(d);
            } else if (started) {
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

// The bytes in a memfd sealed against change; -1 when there is no memory.
int BytesFile(const QByteArray& bytes)
{
    const int fd = memfd_create("velora-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            close(fd);
            return -1;
        }
        done += wrote;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// The size of the pixels' memfd when it is one that nobody can shrink, grow
// or write any more (so that no mapping of it can fault); -1 otherwise.
qint64 SealedSize(int fd)
{
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    struct stat status {};
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & needed) != needed || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return status.st_size;
}

struct Mapping {
    void* at;
    std::size_t size;
};

void Unmap(void* info)
{
    const auto* m = static_cast<Mapping*>(info);
    munmap(m->at, m->size);
    delete m;
}

// The checked reply's pixels, the memfd mapped as the picture's memory.
QImage MapPixels(int fd, const ReplyMessage& reply)
{
    const std::size_t size = std::size_t(reply.stride) * std::size_t(reply.height);
    void* at = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    auto* mapping = new Mapping{at, size};
    return QImage(static_cast<const uchar*>(at), reply.width, reply.height, qsizetype(reply.stride),
                  QImage::Format(reply.format), &Unmap, mapping);
}

}  // namespace

Result DecodeApart(const QByteArray& bytes, const decoder::Request& request, bool& fatal)
{
    fatal = false;
    if (DecodeInProcess)
        return decoder::Decode(bytes, request);
    Result result;
    Decoder d;
    if (!Decoders().Acquire(d, result.error))
        return result;
    const int in = BytesFile(bytes);
    if (in < 0) {
        Decoders().Release(d);
        result.error = "not enough memory";
        return result;
    }
    const RequestMessage message = decoder::ToMessage(request, bytes.size());
    const bool sent = Send(d.socket, &message, sizeof message, in);
    close(in);
    const auto deadline = Clock::now() + DecodeTimeLimit;
    ReplyMessage reply;
    int out = -1;
    const bool answered = sent && Readable(d.socket, deadline);
    const ssize_t got = answered ? Receive(d.socket, &reply, sizeof reply, out) : -1;
    std::string error;
    const bool understood = got == ssize_t(sizeof reply) &&
                            decoder::CheckReply(request, reply, out >= 0 ? SealedSize(out) : -1, result, error);
    if (!understood) {
        if (out >= 0)
            close(out);
        const siginfo_t status = Decoders().Discard(d);
        result = {};
        fatal = true;
        if (sent && !answered)
            result.error = "the decoder ran past " + std::to_string(DecodeTimeLimit.count() / 1000) + " s";
        else if (got <= 0)
            result.error = Ending(status);
        else
            result.error = error.empty() ? "the decoder's reply is not one" : error;
        return result;
    }
    Decoders().Release(d);
    if (out >= 0) {
        result.image = MapPixels(out, reply);
        close(out);
    }
    return result;
}

void WarmDecoders()
{
    if (!DecodeInProcess)
        Decoders().Warm();
}

}  // namespace toolkit
