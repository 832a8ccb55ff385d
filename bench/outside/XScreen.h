// The X side of the benchmarks seen from outside: a rectangle of the screen read back,
// keys pressed as a person types them (XTest).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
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

}  // namespace outside
