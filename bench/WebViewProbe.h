#pragma once
// What both programs of bench/bench_webview.sh (the engine's and the bare WebKitGTK peer) measure
// the same way: how long this process has lived, against the start time the kernel keeps in
// /proc/self/stat, and whether a snapshot of the view shows the bench page's own colour (white
// until the page paints). Any thread.

#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// The background of bench/webview-page/index.html, as a snapshot gives it: 0xAARRGGBB.
constexpr uint32_t kWebViewPageColour = 0xff1d8f4e;

// Milliseconds from this process's start to now; -1 when /proc cannot tell.
inline double processAgeMs() {
    std::ifstream in("/proc/self/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it start with the state (field 3), and
    // the start time is field 22, in clock ticks since boot.
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    for (int i = 3; i <= 22 && (fields >> field); ++i) {
    }
    if (!fields) return -1;
    const double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started) * 1000;
}

// True when at least half of the picture (`width` x `height` pixels, rows top to bottom) has the
// page's colour.
inline bool showsPageColour(int width, int height, const uint32_t* argb) {
    if (width <= 0 || height <= 0) return false;
    const size_t count = size_t(width) * size_t(height);
    size_t matching = 0;
    for (size_t i = 0; i < count; ++i) matching += argb[i] == kWebViewPageColour;
    return matching * 2 >= count;
}
