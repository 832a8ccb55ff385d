// bench_keypixels [--timeout SECONDS] [--settle MS] [--rounds N] WINDOW X Y W H STEPS:
// the time from a key press of Down, sent as a person types it (XTest), to the pixels
// it brings on the screen, in a W x H rectangle at X, Y of the window WINDOW (an X id),
// read from the root window. The window must have the keyboard focus, in a list that
// Home takes to its first item and Down to the next one.
//
// A first walk (Home, then Down STEPS times, each left until its pixels rest) notes
// what each step shows; then N rounds of the same walk each time the wait from the
// press of Down to exactly those pixels, SETTLE ms (default 400) left after each for
// what the program does when idle. Steps that show what the step before showed are
// not timed. Prints one line a timed step: microseconds.
// Exit status: 0 measured, 1 a step never showed its pixels in time, 2 usage or X errors.
#include "XScreen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace outside;

namespace {

constexpr uint32_t KeysymHome = 0xff50, KeysymDown = 0xff54;

}  // namespace

int main(int argc, char** argv)
{
    Walk walk{10};
    int first = 1;
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2)
        if (!walk.Take(argv[first], argv[first + 1]))
            break;
    if (argc - first != 6 || !walk.Valid()) {
        std::fputs("usage: bench_keypixels [--timeout SECONDS] [--settle MS] [--rounds N] WINDOW X Y W H STEPS\n",
                   stderr);
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[first], nullptr, 0));
    const int steps = std::atoi(argv[first + 5]);
    Screen screen;
    if (!screen.Connect("bench_keypixels"))
        return 2;
    const bool aimed = screen.Aim(window, argv + first + 1);
    const xcb_keycode_t home = Keycode(screen.connection, KeysymHome), down = Keycode(screen.connection, KeysymDown);
    if (!aimed || !home || !down || steps <= 0) {
        std::fputs("bench_keypixels: no such window, or no Home and Down keys\n", stderr);
        return 2;
    }
    const Clock::duration limit = walk.Limit();

    // What each step shows, once it rests.
    std::vector<Pixels> shown(std::size_t(steps) + 1);
    screen.Press(home);
    for (int k = 0; k <= steps; ++k) {
        if (k)
            screen.Press(down);
        if (!Rest(screen, walk.settle, Clock::now() + limit, shown[std::size_t(k)]) || shown[std::size_t(k)].empty()) {
            std::fprintf(stderr, "bench_keypixels: step %d never came to rest\n", k);
            return 1;
        }
    }
    for (int round = 0; round < walk.rounds; ++round) {
        Pixels rest;
        screen.Press(home);
        if (!Rest(screen, walk.settle, Clock::now() + limit, rest) || rest != shown[0]) {
            std::fputs("bench_keypixels: Home did not show the first step again\n", stderr);
            return 1;
        }
        for (int k = 1; k <= steps; ++k) {
            const Pixels& want = shown[std::size_t(k)];
            const long long us = Time(screen, down, want, limit, std::chrono::microseconds(100));
            if (us < 0) {
                std::fprintf(stderr, "bench_keypixels: step %d of round %d never showed its pixels\n", k, round);
                return 1;
            }
            if (want != shown[std::size_t(k - 1)])
                std::printf("%lld\n", us);
            Sleep(walk.settle);
        }
    }
    std::fflush(stdout);
    xcb_disconnect(screen.connection);
    return 0;
}
