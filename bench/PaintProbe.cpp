// First paint as a user sees it, the same for any program: `paint-probe <#rrggbb> <program>
// [arguments...]` starts the program (in this process's group) and grabs the X screen every 10 ms
// until at least a quarter of it shows the colour (give or take 8 in each channel, as a filtered
// picture may differ); a 1024 x 768 window showing a page of that colour on the 1280 x 1024 screen
// of bench/run.sh covers about that. It prints, one line each,
//   first-paint-ms <ms>   from just before the program's start to that grab
//   window <w>x<h>        the size of the largest window shown on the screen then
// then waits for the program's end and exits with its code. A screen that shows the colour before
// the start (a window of an earlier start that is still going) is given 10 s to clear. When it does
// not, the program ends first, or 120 s pass, it says so on standard error and exits 1 (the program
// is left to its caller's end).
// The grab reads the screen's pixels from the X server: what the program's windows show there,
// not what its engine could draw, and nothing inside the program changes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(10);
constexpr auto kLimit = std::chrono::seconds(120);
constexpr auto kClearLimit = std::chrono::seconds(10);
constexpr int kTolerance = 8;

// The place of a mask's lowest bit.
int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

bool near(uint32_t pixel, int shift, uint32_t want) {
    return std::abs(int((pixel >> shift) & 0xff) - int((want >> shift) & 0xff)) <= kTolerance;
}

// Whether a quarter of the screen shows `colour` (0xRRGGBB). False when the screen cannot be read,
// or its pixels are not words of 8-bit channels.
bool screenShows(Display* display, uint32_t colour) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (!image) return false;
    long matching = 0;
    if (image->bits_per_pixel == 32) {
        const int red = shiftOf(image->red_mask), green = shiftOf(image->green_mask), blue = shiftOf(image->blue_mask);
        // The wanted colour in the screen's channel order.
        const uint32_t want = ((colour >> 16 & 0xff) << red) | ((colour >> 8 & 0xff) << green) | ((colour & 0xff) << blue);
        for (int y = 0; y < image->height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image->data + long(y) * image->bytes_per_line);
            for (int x = 0; x < image->width; ++x)
                matching += near(row[x], red, want) && near(row[x], green, want) && near(row[x], blue, want);
        }
    }
    const long all = long(image->width) * image->height;
    XDestroyImage(image);
    return matching * 4 >= all;
}

// The largest of the windows shown on the screen, "<w>x<h>" ("0x0" when none is).
std::string largestWindow(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int width = 0, height = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                long(attributes.width) * attributes.height > long(width) * height) {
                width = attributes.width;
                height = attributes.height;
            }
        }
        XFree(children);
    }
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argv[1][0] != '#' || std::strlen(argv[1]) != 7) {
        std::fprintf(stderr, "usage: paint-probe <#rrggbb> <program> [arguments...]\n");
        return 2;
    }
    const uint32_t colour = uint32_t(std::strtoul(argv[1] + 1, nullptr, 16));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "paint-probe: no display\n");
        return 1;
    }
    // A window of the previous start still on the screen would be taken for this one's paint. A
    // program that was just ended may still be going (a loaded machine takes a while to take a large
    // process down), and its window leaves the screen only once the X server sees its connection
    // close: the screen is given a while to clear.
    const auto cleared = Clock::now() + kClearLimit;
    for (auto next = Clock::now(); screenShows(display, colour); std::this_thread::sleep_until(next += kPeriod)) {
        if (Clock::now() > cleared) {
            std::fprintf(stderr, "paint-probe: before the start the screen showed the colour for %lld s\n",
                         static_cast<long long>(kClearLimit.count()));
            return 1;
        }
    }
    const auto start = Clock::now();
    pid_t program = -1;
    if (posix_spawn(&program, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::fprintf(stderr, "paint-probe: %s did not start\n", argv[2]);
        return 1;
    }
    int status = 0;
    for (auto next = start; !screenShows(display, colour);) {
        if (waitpid(program, &status, WNOHANG) == program) {
            std::fprintf(stderr, "paint-probe: %s ended before the screen showed its colour\n", argv[2]);
            return 1;
        }
        if (Clock::now() - start > kLimit) {
            std::fprintf(stderr, "paint-probe: the screen did not show the colour within %lld s\n",
                         static_cast<long long>(kLimit.count()));
            return 1;
        }
        next += kPeriod;
        std::this_thread::sleep_until(next);
    }
    std::printf("first-paint-ms %.1f\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::printf("window %s\n", largestWindow(display).c_str());
    std::fflush(stdout);
    XCloseDisplay(display);
    if (waitpid(program, &status, 0) != program) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
