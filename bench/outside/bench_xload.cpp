// bench_xload [--rate N] [--burst B] [--size W H]: keeps the X server of DISPLAY busy as
// another program drawing in software does, frame by frame: N times a second (default
// 30) it sends B images (default 8) of W x H (default 1024 x 768, 32 bits a pixel: 3 MiB)
// to a pixmap of its own with PutImage, in strips of 64 rows, all at once, and waits for
// the server to have taken them (a round trip) before the next frame; the requests of
// other clients wait behind such a burst. It runs until it is ended (SIGTERM, SIGINT),
// then prints on standard error how many frames it sent a second: fewer than N when the
// server could not keep up.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gEnd = 0;

void OnSignal(int)
{
    gEnd = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    double rate = 30;
    int width = 1024, height = 768, burst = 8;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--rate" && k + 1 < argc) {
            rate = std::atof(argv[++k]);
        } else if (option == "--size" && k + 2 < argc) {
            width = std::atoi(argv[++k]);
            height = std::atoi(argv[++k]);
        } else if (option == "--burst" && k + 1 < argc) {
            burst = std::atoi(argv[++k]);
        } else {
            std::fputs("usage: bench_xload [--rate N] [--burst B] [--size W H]\n", stderr);
            return 2;
        }
    }
    if (rate <= 0 || width <= 0 || height <= 0 || width > 8192 || height > 8192 || burst <= 0) {
        std::fputs("bench_xload: the rate, the burst and the size must be positive (at most 8192 x 8192)\n", stderr);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("bench_xload: cannot connect to the X server (DISPLAY)\n", stderr);
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen->root_depth != 24) {
        std::fputs("bench_xload: the screen's depth is not 24\n", stderr);
        return 2;
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, uint16_t(width), uint16_t(height));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);

    // Two images in turn, so that each one carries new pixels.
    constexpr int StripRows = 64;
    std::vector<uint32_t> images[2];
    for (int i = 0; i < 2; ++i) {
        images[i].resize(std::size_t(width) * std::size_t(height));
        for (std::size_t p = 0; p < images[i].size(); ++p)
            images[i][p] = uint32_t(p * 2654435761u) ^ (i ? 0xffffffu : 0u);
    }

    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rate));
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start;
    long sent = 0;
    while (!gEnd) {
        for (int b = 0; b < burst; ++b) {
            const std::vector<uint32_t>& image = images[b % 2];
            for (int top = 0; top < height; top += StripRows) {
                const int rows = std::min(StripRows, height - top);
                xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(width), uint16_t(rows), 0,
                              int16_t(top), 0, screen->root_depth, uint32_t(std::size_t(width) * rows * 4),
                              reinterpret_cast<const uint8_t*>(image.data() + std::size_t(top) * width));
            }
        }
        // A slow server lowers the rate rather than piling requests up.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        if (xcb_connection_has_error(connection)) {
            std::fputs("bench_xload: the X connection broke\n", stderr);
            return 1;
        }
        ++sent;
        next += period;
        const Clock::time_point now = Clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else
            next = now;  // behind: no burst to catch up
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "bench_xload: %.1f frames of %d images of %d x %d a second (asked %.1f), %.1f s\n",
                 sent / seconds, burst, width, height, rate, seconds);
    xcb_disconnect(connection);
    return 0;
}
