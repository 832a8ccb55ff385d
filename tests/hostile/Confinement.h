// What the tests of the confined decoders look at from outside: the kernel's
// Landlock, a port that nobody may connect to, and the processes this one
// has started, directly or not.
#pragma once

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <string>

namespace confinement {

// The Landlock ABI of the running kernel; 0 without Landlock.
inline int LandlockAbi()
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1 /* LANDLOCK_CREATE_RULESET_VERSION */);
    return abi > 0 ? int(abi) : 0;
}

// A TCP port on 127.0.0.1 that listens, and tells whether anyone connected.
class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(at.sin_port);
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int Port() const { return port_; }
    bool Connected() const
    {
        const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0)
            close(peer);
        return peer >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct Process {
    std::string name;  // its command name
    char state = '?';  // 'Z': a zombie
};

// Every process below this one, by id. Call AdoptOrphans first, so that a
// process whose parent died (a decoder's child) is found too.
inline std::map<int, Process> Descendants()
{
    std::map<int, int> parents;
    std::map<int, Process> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;  // gone meanwhile
        std::istringstream rest(stat.substr(close + 2));
        Process p{stat.substr(open + 1, close - open - 1)};
        int parent = 0;
        rest >> p.state >> parent;
        parents[std::stoi(id)] = parent;
        all[std::stoi(id)] = p;
    }
    std::map<int, Process> below;
    for (const auto& [pid, process] : all) {
        int up = parents[pid];
        for (int steps = 0; up > 1 && steps < 64; ++steps, up = parents.count(up) ? parents[up] : 0) {
            if (up == getpid()) {
                below[pid] = process;
                break;
            }
        }
    }
    return below;
}

// Makes this process the parent of the orphans among its descendants.
inline void AdoptOrphans()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

}  // namespace confinement
