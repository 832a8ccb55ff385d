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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using Pixels = std::vector<uint8_t>;

constexpr uint32_t KeysymHome = 0xff50, KeysymDown = 0xff54;

struct Screen {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int16_t x = 0, y = 0;
    uint16_t width = 0, height = 0;

    Pixels Grab() const
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, width, height, ~0u), nullptr);
        if (!reply)
            return {};
        const uint8_t* data = xcb_get_image_data(reply);
        Pixels pixels(data, data + xcb_get_image_data_length(reply));
        std::free(reply);
        return pixels;
    }
    // Press and release, as one keystroke; the time just before it goes out.
    Clock::time_point Press(xcb_keycode_t key) const
    {
        xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        const Clock::time_point sent = Clock::now();
        xcb_flush(connection);
        return sent;
    }
};

xcb_keycode_t Keycode(xcb_connection_t* connection, uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const uint8_t first = setup->min_keycode, count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
    xcb_keycode_t found = 0;
    if (reply) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int k = 0; k < count && !found; ++k)
            for (int s = 0; s < reply->keysyms_per_keycode; ++s)
                if (syms[k * reply->keysyms_per_keycode + s] == keysym)
                    found = xcb_keycode_t(first + k);
        std::free(reply);
    }
    return found;
}

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls until the pixels have not changed for `settle` ms; false at the deadline.
bool Rest(const Screen& screen, int settle, Clock::time_point deadline, Pixels& out)
{
    out = screen.Grab();
    Clock::time_point since = Clock::now();
    while (Clock::now() - since < std::chrono::milliseconds(settle)) {
        if (Clock::now() > deadline)
            return false;
        Sleep(5);
        Pixels now = screen.Grab();
        if (now != out) {
            out = std::move(now);
            since = Clock::now();
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    double timeout = 10;
    int settle = 400, rounds = 3, first = 1;
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
        const std::string option = argv[first];
        if (option == "--timeout")
            timeout = std::atof(argv[first + 1]);
        else if (option == "--settle")
            settle = std::atoi(argv[first + 1]);
        else if (option == "--rounds")
            rounds = std::atoi(argv[first + 1]);
        else
            break;
    }
    if (argc - first != 6 || timeout <= 0 || settle <= 0 || rounds <= 0) {
        std::fputs("usage: bench_keypixels [--timeout SECONDS] [--settle MS] [--rounds N] WINDOW X Y W H STEPS\n",
                   stderr);
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[first], nullptr, 0));
    const int steps = std::atoi(argv[first + 5]);
    Screen screen;
    screen.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(screen.connection)) {
        std::fputs("bench_keypixels: cannot connect to the X server (DISPLAY)\n", stderr);
        return 2;
    }
    screen.root = xcb_setup_roots_iterator(xcb_get_setup(screen.connection)).data->root;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        screen.connection,
        xcb_translate_coordinates(screen.connection, window, screen.root, int16_t(std::atoi(argv[first + 1])),
                                  int16_t(std::atoi(argv[first + 2]))),
        nullptr);
    const xcb_keycode_t home = Keycode(screen.connection, KeysymHome), down = Keycode(screen.connection, KeysymDown);
    if (!at || !home || !down || steps <= 0) {
        std::fputs("bench_keypixels: no such window, or no Home and Down keys\n", stderr);
        return 2;
    }
    screen.x = at->dst_x;
    screen.y = at->dst_y;
    std::free(at);
    screen.width = uint16_t(std::atoi(argv[first + 3]));
    screen.height = uint16_t(std::atoi(argv[first + 4]));
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));

    // What each step shows, once it rests.
    std::vector<Pixels> shown(std::size_t(steps) + 1);
    screen.Press(home);
    for (int k = 0; k <= steps; ++k) {
        if (k)
            screen.Press(down);
        if (!Rest(screen, settle, Clock::now() + limit, shown[std::size_t(k)]) || shown[std::size_t(k)].empty()) {
            std::fprintf(stderr, "bench_keypixels: step %d never came to rest\n", k);
            return 1;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        Pixels rest;
        screen.Press(home);
        if (!Rest(screen, settle, Clock::now() + limit, rest) || rest != shown[0]) {
            std::fputs("bench_keypixels: Home did not show the first step again\n", stderr);
            return 1;
        }
        for (int k = 1; k <= steps; ++k) {
            const Pixels& want = shown[std::size_t(k)];
            const Clock::time_point sent = screen.Press(down);
            // A short pause between looks: the X server that serves them also draws.
            while (screen.Grab() != want) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                if (Clock::now() - sent > limit) {
                    std::fprintf(stderr, "bench_keypixels: step %d of round %d never showed its pixels\n", k, round);
                    return 1;
                }
            }
            const Clock::time_point seen = Clock::now();
            if (want != shown[std::size_t(k - 1)])
                std::printf("%lld\n", static_cast<long long>(
                                          std::chrono::duration_cast<std::chrono::microseconds>(seen - sent).count()));
            Sleep(settle);
        }
    }
    std::fflush(stdout);
    xcb_disconnect(screen.connection);
    return 0;
}
