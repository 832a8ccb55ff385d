#include "decoder/Sandbox.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/prctl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>

namespace decoder {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
constexpr bool AddressSanitized = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitized = false;
#endif

// Landlock as the running kernel knows it, not as Debian 12's headers (ABI 2)
// do: the struct grows with the ABI, and a shorter one is accepted.
struct LandlockRules {
    std::uint64_t handledFs = 0;
    std::uint64_t handledNet = 0;  // ABI 4
    std::uint64_t scoped = 0;      // ABI 6
};
constexpr int LandlockVersion = 1;  // LANDLOCK_CREATE_RULESET_VERSION

// Every file system right each ABI added; none is granted, so a confined
// process opens, creates, removes, truncates and executes nothing.
std::uint64_t FileSystemRights(int abi)
{
    std::uint64_t rights = (std::uint64_t(1) << 13) - 1;  // ABI 1: execute ... make symlink
    if (abi >= 2)
        rights |= std::uint64_t(1) << 13;  // refer (link or rename across folders)
    if (abi >= 3)
        rights |= std::uint64_t(1) << 14;  // truncate
    if (abi >= 5)
        rights |= std::uint64_t(1) << 15;  // ioctl on devices
    return rights;
}

int Landlock()
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LandlockVersion);
    if (abi < 1)
        return 0;
    LandlockRules rules;
    rules.handledFs = FileSystemRights(int(abi));
    std::size_t size = sizeof rules.handledFs;
    if (abi >= 4) {
        rules.handledNet = 3;  // TCP bind and connect
        size += sizeof rules.handledNet;
    }
    if (abi >= 6) {
        rules.scoped = 3;  // abstract UNIX sockets and signals outside the process
        size += sizeof rules.scoped;
    }
    const long ruleset = syscall(SYS_landlock_create_ruleset, &rules, size, 0);
    if (ruleset < 0)
        return 0;
    const bool restricted = syscall(SYS_landlock_restrict_self, int(ruleset), 0) == 0;
    close(int(ruleset));
    return restricted ? int(abi) : 0;
}

// The calls decoding makes once its readers are loaded: memory, the thread
// it decodes on (with the pipe of Qt's event loop), time, the channel, the
// memfds of bytes and pixels, the end. Anything else kills the process.
int Filter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return ENOMEM;
    int failed = 0;
    const auto allow = [&](int call, unsigned count = 0, const scmp_arg_cmp* args = nullptr) {
        if (!failed)
            failed = -seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, count, args);
    };
    for (const int call : {SCMP_SYS(read),
                           SCMP_SYS(close),
                           SCMP_SYS(munmap),
                           SCMP_SYS(mremap),
                           SCMP_SYS(madvise),
                           SCMP_SYS(brk),
                           SCMP_SYS(futex),
                           SCMP_SYS(clock_gettime),
                           SCMP_SYS(clock_getres),
                           SCMP_SYS(gettimeofday),
                           SCMP_SYS(nanosleep),
                           SCMP_SYS(clock_nanosleep),
                           SCMP_SYS(exit),
                           SCMP_SYS(exit_group),
                           SCMP_SYS(rt_sigreturn),
                           SCMP_SYS(rt_sigprocmask),
                           SCMP_SYS(rt_sigaction),
                           SCMP_SYS(sigaltstack),
                           SCMP_SYS(sched_yield),
                           SCMP_SYS(getpid),
                           SCMP_SYS(gettid),
                           SCMP_SYS(set_robust_list),
                           SCMP_SYS(rseq),
                           SCMP_SYS(restart_syscall),
                           SCMP_SYS(memfd_create),
                           SCMP_SYS(ftruncate),
                           SCMP_SYS(sched_getaffinity),
                           SCMP_SYS(getrandom),
                           SCMP_SYS(eventfd2),
                           SCMP_SYS(pipe2)})
        allow(call);
    const scmp_arg_cmp standard = SCMP_A0(SCMP_CMP_LE, 2);  // /dev/null, for a library's warning
    allow(SCMP_SYS(write), 1, &standard);
    allow(SCMP_SYS(writev), 1, &standard);
    const scmp_arg_cmp channel = SCMP_A0(SCMP_CMP_EQ, ChannelFd);
    allow(SCMP_SYS(recvmsg), 1, &channel);
    allow(SCMP_SYS(sendmsg), 1, &channel);
    // Memory that is never made executable: no code can be brought in.
    const scmp_arg_cmp noExec = SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
    allow(SCMP_SYS(mmap), 1, &noExec);
    allow(SCMP_SYS(mprotect), 1, &noExec);
    for (const int command : {F_ADD_SEALS, F_GET_SEALS}) {
        const scmp_arg_cmp seal = SCMP_A1(SCMP_CMP_EQ, unsigned(command));
        allow(SCMP_SYS(fcntl), 1, &seal);
    }
    // Threads, never a process: clone3 hides its flags from the filter, so
    // it answers "not there" and the C library falls back to clone.
    const scmp_arg_cmp thread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD);
    allow(SCMP_SYS(clone), 1, &thread);
    if (!failed)
        failed = -seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    const scmp_arg_cmp naming = SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME);
    allow(SCMP_SYS(prctl), 1, &naming);
    const scmp_arg_cmp self = SCMP_A0(SCMP_CMP_EQ, unsigned(getpid()));  // abort() ends this process only
    allow(SCMP_SYS(tgkill), 1, &self);
    // Every thread, should a library have started one.
    if (!failed)
        failed = -seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    if (!failed)
        failed = -seccomp_load(filter);
    seccomp_release(filter);
    return failed;
}

void Limit(int resource, rlim_t most)
{
    const rlimit limit{most, most};
    setrlimit(resource, &limit);
}

}  // namespace

bool Detach(long parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return false;  // the program ended before the line above
    close_range(ChannelFd + 1, ~0U, 0);
    // Picked first when memory runs out: a decoder, not the program or
    // anything else of the user's.
    const int score = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (score >= 0) {
        [[maybe_unused]] const ssize_t wrote = write(score, "1000", 4);
        close(score);
    }
    Limit(RLIMIT_CORE, 0);
    Limit(RLIMIT_NOFILE, 16);
    // A memfd of pixels holds at most the largest picture at 64 bits a pixel;
    // its pages would not count against the address space once unmapped.
    Limit(RLIMIT_FSIZE, rlim_t(MaxShownPixels) * 8 + (rlim_t(64) << 20));
    // The largest picture decoded whole, its file and the copy sent back fit
    // in well under this. AddressSanitizer reserves terabytes of shadow
    // memory up front: there the bound is left to the time limit.
    if (!AddressSanitized)
        Limit(RLIMIT_AS, rlim_t(6) << 30);
    return true;
}

Hello Confine(bool filter)
{
    Hello hello;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        hello.filterError = errno;
        return hello;
    }
    hello.landlock = Landlock();
    if (filter) {
        hello.filterError = Filter();
        hello.filtered = hello.filterError == 0;
    }
    return hello;
}

}  // namespace decoder
