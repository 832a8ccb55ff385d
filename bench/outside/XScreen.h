// The X side of the benchmarks seen from outside: a rectangle of the screen read back,
// keys pressed as a person types them (XTest), the wait from a press to given pixels,
// and the options and arguments the walks share.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace outside {

using Clock = std::chrono::steady_clock;
using Pixels = std::vector<uint8_t>;

struct Screen {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int16_t x = 0, y = 0;
    uint16_t width = 0, height = 0;

    // Connects to the X server of DISPLAY; false, said on standard error, when it cannot.
    bool Connect(const char* program)
    {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "%s: cannot connect to the X server (DISPLAY)\n", program);
            return false;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        return true;
    }
    // The rectangle given as X Y W H (four arguments) of `window`, placed on the root
    // window, where it is read from; false when there is no such window.
    bool Aim(xcb_window_t window, char* const* xywh)
    {
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, window, root, int16_t(std::atoi(xywh[0])),
                                      int16_t(std::atoi(xywh[1]))),
            nullptr);
        if (!at)
            return false;
        x = at->dst_x;
        y = at->dst_y;
        std::free(at);
        width = uint16_t(std::atoi(xywh[2]));
        height = uint16_t(std::atoi(xywh[3]));
        return true;
    }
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

inline xcb_keycode_t Keycode(xcb_connection_t* connection, uint32_t keysym)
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

inline void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls until the pixels have not changed for `settle` ms; false at the deadline.
inline bool Rest(const Screen& screen, int settle, Clock::time_point deadline, Pixels& out)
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

// Presses `key` and looks, every `pause`, for exactly `want`: the microseconds from the
// press to those pixels, or -1 when they are not there within `limit`.
inline long long Time(const Screen& screen, xcb_keycode_t key, const Pixels& want, Clock::duration limit,
                      std::chrono::microseconds pause)
{
    const Clock::time_point sent = screen.Press(key);
    // A short pause between looks: the X server that serves them also draws.
    while (screen.Grab() != want) {
        std::this_thread::sleep_for(pause);
        if (Clock::now() - sent > limit)
            return -1;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
}

// The options every walk takes: --timeout SECONDS, --settle MS (left after each press
// for what the program does when idle), --rounds N.
struct Walk {
    double timeout;
    int settle = 400, rounds = 3;

    // Takes `value` when `option` is one of these; false for any other.
    bool Take(const std::string& option, const char* value)
    {
        if (option == "--timeout")
            timeout = std::atof(value);
        else if (option == "--settle")
            settle = std::atoi(value);
        else if (option == "--rounds")
            rounds = std::atoi(value);
        else
            return false;
        return true;
    }
    bool Valid() const { return timeout > 0 && settle > 0 && rounds > 0; }
    Clock::duration Limit() const
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    }
};

}  // namespace outside
