// bench_mapwatch [--timeout SECONDS] COMMAND [ARGS...]: runs COMMAND and prints the
// microseconds from just before its exec to the first MapNotify of a top-level window
// that belongs to it, as the X server reports it to a client watching the root window.
// Then ends the command with SIGTERM (SIGKILL if it lingers) and reaps it.
// Exit status: 0 measured, 1 no window in time or the command ended first, 2 usage or
// set-up failure.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <signal.h>
#include <string>
#include <xcb/xcb.h>

namespace {

int64_t NowMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The window's _NET_WM_PID, or -1 when it has none.
long WindowPid(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netWmPid)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        pid = static_cast<long>(*static_cast<const uint32_t*>(xcb_get_property_value(reply)));
    std::free(reply);
    return pid;
}

// Ends the child: SIGTERM, then SIGKILL after two seconds. Returns its wait status.
int EndChild(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
        return status;
    kill(child, SIGTERM);
    for (int waited = 0; waited < 2000; waited += 10) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    double timeout = 20;
    if (argc > 2 && std::string(argv[1]) == "--timeout") {
        timeout = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc || timeout <= 0) {
        std::fputs("usage: bench_mapwatch [--timeout SECONDS] COMMAND [ARGS...]\n", stderr);
        return 2;
    }

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("bench_mapwatch: cannot connect to the X server (DISPLAY)\n", stderr);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t netWmPid = Atom(connection, "_NET_WM_PID");
    // Selected and confirmed before the fork, so that no map can come before it.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask))) {
        std::fprintf(stderr, "bench_mapwatch: cannot watch the root window (X error %d)\n", error->error_code);
        std::free(error);
        return 2;
    }

    // The child writes its clock just before the exec; the pipe closes on exec, or
    // carries errno after the clock when the exec fails.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        std::perror("bench_mapwatch: pipe");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("bench_mapwatch: fork");
        return 2;
    }
    if (child == 0) {
        close(report[0]);
        close(xcb_get_file_descriptor(connection));
        const int64_t before = NowMicroseconds();
        (void)!write(report[1], &before, sizeof before);
        execvp(argv[first], argv + first);
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int64_t before = 0;
    int execError = 0;
    if (read(report[0], &before, sizeof before) != sizeof before || read(report[0], &execError, sizeof execError) > 0) {
        std::fprintf(stderr, "bench_mapwatch: cannot run %s: %s\n", argv[first], std::strerror(execError));
        EndChild(child);
        return 2;
    }
    close(report[0]);

    const int64_t deadline = before + static_cast<int64_t>(timeout * 1e6);
    pollfd x{xcb_get_file_descriptor(connection), POLLIN, 0};
    int64_t mapped = -1;
    while (mapped < 0) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection)) {
                std::fputs("bench_mapwatch: lost the X server\n", stderr);
                break;
            }
            const int64_t now = NowMicroseconds();
            if (now >= deadline) {
                std::fputs("bench_mapwatch: no window in time\n", stderr);
                break;
            }
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                std::fputs("bench_mapwatch: the command ended before showing a window\n", stderr);
                return 1;
            }
            // Short waits: the child's end is noticed without a signal handler.
            poll(&x, 1, static_cast<int>(std::min<int64_t>((deadline - now) / 1000 + 1, 50)));
            continue;
        }
        const int64_t now = NowMicroseconds();
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            // No window manager reparents here: the root's children are the top-level
            // windows. One that names another process is not the child's.
            const long pid = WindowPid(connection, map->window, netWmPid);
            if (map->event == root && (pid < 0 || pid == child))
                mapped = now;
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    EndChild(child);
    if (mapped < 0)
        return 1;
    std::printf("%lld\n", static_cast<long long>(mapped - before));
    return 0;
}
