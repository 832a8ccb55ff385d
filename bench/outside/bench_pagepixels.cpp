// bench_pagepixels [--timeout SECONDS] [--settle MS] [--rounds N] [--cold COMMAND] [--timed LIST]
//                  WINDOW X Y W H KEYSYM PRESSES:
// the time from a key press, sent as a person types it (XTest), to the last pixels it
// brings in a W x H rectangle at X, Y of the window WINDOW (an X id), read from the root
// window: for the thumbnail browser, "->" turning the page (Return on the button with the
// focus) to the last face's pixels. KEYSYM is a number (0xff0d: Return). PRESSES presses
// must bring the window back to what it showed before the first.
//
// A first walk notes what each press shows once the window's title (_NET_WM_NAME) has
// changed and the pixels rest; then N rounds (default 3) of the walk each time the wait
// from a press to exactly those pixels, SETTLE ms (default 400) left after each.
// COMMAND, when given, runs (sh -c) before each press, first walk included: `touch` on
// the pictures makes every page a cold one. LIST (1,3) picks the presses to time,
// counted from 1, by default all whose pixels differ from the press before. Prints one
// line a timed press: microseconds.
// Exit status: 0 measured, 1 a press never showed its pixels in time, 2 usage or X errors.
#include "XScreen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace outside;

namespace {

// The window's title (_NET_WM_NAME), which the browser sets once a page is filled.
std::string Title(xcb_connection_t* connection, xcb_window_t window)
{
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    static const xcb_atom_t name = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, utf8, 0, 1024), nullptr);
    std::string title;
    if (reply) {
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     std::size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return title;
}

std::set<int> Numbers(const std::string& list)
{
    std::set<int> numbers;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        numbers.insert(std::atoi(item.c_str()));
    return numbers;
}

}  // namespace

int main(int argc, char** argv)
{
    Walk walk{20};
    int first = 1;
    std::string cold;
    std::set<int> timed;
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
        const std::string option = argv[first];
        if (option == "--cold")
            cold = argv[first + 1];
        else if (option == "--timed")
            timed = Numbers(argv[first + 1]);
        else if (!walk.Take(option, argv[first + 1]))
            break;
    }
    if (argc - first != 7 || !walk.Valid()) {
        std::fputs("usage: bench_pagepixels [--timeout SECONDS] [--settle MS] [--rounds N] [--cold COMMAND] "
                   "[--timed LIST] WINDOW X Y W H KEYSYM PRESSES\n",
                   stderr);
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[first], nullptr, 0));
    const auto keysym = uint32_t(std::strtoul(argv[first + 5], nullptr, 0));
    const int presses = std::atoi(argv[first + 6]);
    Screen screen;
    if (!screen.Connect("bench_pagepixels"))
        return 2;
    const bool aimed = screen.Aim(window, argv + first + 1);
    const xcb_keycode_t key = Keycode(screen.connection, keysym);
    if (!aimed || !key || presses <= 0) {
        std::fputs("bench_pagepixels: no such window, or no such key\n", stderr);
        return 2;
    }
    const Clock::duration limit = walk.Limit();
    const auto beforePress = [&] {
        if (!cold.empty() && std::system(cold.c_str()) != 0)
            std::fprintf(stderr, "bench_pagepixels: %s failed\n", cold.c_str());
    };

    // What each press shows, once it rests.
    std::vector<Pixels> shown(std::size_t(presses) + 1);
    if (!Rest(screen, walk.settle, Clock::now() + limit, shown[0]) || shown[0].empty()) {
        std::fputs("bench_pagepixels: the window never came to rest\n", stderr);
        return 1;
    }
    for (int k = 1; k <= presses; ++k) {
        beforePress();
        const std::string title = Title(screen.connection, window);
        screen.Press(key);
        // The rectangle may stay as it was for long: it rests once the title has changed.
        const Clock::time_point deadline = Clock::now() + limit;
        while (Title(screen.connection, window) == title && Clock::now() < deadline)
            Sleep(5);
        if (!Rest(screen, walk.settle, deadline, shown[std::size_t(k)])) {
            std::fprintf(stderr, "bench_pagepixels: press %d never came to rest\n", k);
            return 1;
        }
    }
    if (shown[std::size_t(presses)] != shown[0]) {
        std::fputs("bench_pagepixels: the presses did not come back to what the window showed first\n", stderr);
        return 1;
    }
    for (int round = 0; round < walk.rounds; ++round) {
        for (int k = 1; k <= presses; ++k) {
            const Pixels& want = shown[std::size_t(k)];
            beforePress();
            const long long us = Time(screen, key, want, limit, std::chrono::microseconds(200));
            if (us < 0) {
                std::fprintf(stderr, "bench_pagepixels: press %d of round %d never showed its pixels\n", k, round);
                return 1;
            }
            if (timed.empty() ? want != shown[std::size_t(k - 1)] : timed.count(k) > 0)
                std::printf("%lld\n", us);
            Sleep(walk.settle);
        }
    }
    std::fflush(stdout);
    xcb_disconnect(screen.connection);
    return 0;
}
