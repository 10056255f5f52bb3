// How much the two processes that hold a page's world have grown: the page's web process, and
// WebKit's network process, which reads and expands every body for it (and for every other page).
// A server chooses how much the page's world receives, in any frame or request, at any time, and a
// body without a length or a compressed one says nothing of its size before it arrives; WebKit
// tells the UI process nothing of a body as it streams. The watch reads both processes' resident
// memory every kGrowthPollMs for as long as it lives, never waiting on either, and tells `tripped`
// once one of them has grown past its bound over its baseline: its resident memory at the last
// rebase(), or when the watch first saw it (a new web process, a network process started again).
// Each trip is told once: the watch takes new baselines after it.
// The network process is found as the browser process's child; it serves every page of the client,
// so each page's watch holds it to the bound over that page's own baseline.
// Thread: TID_UI (GLib's main loop); `tripped` is called from it, never after destruction.
#pragma once

#include <cstdint>
#include <functional>

namespace cef_engine {

// What the page's world may add to the page's web process, and to WebKit's network process, over
// their baselines.
constexpr int64_t kMaxLoadGrowthBytes = 256 * 1024 * 1024;
constexpr int64_t kMaxNetworkGrowthBytes = 128 * 1024 * 1024;
constexpr unsigned kGrowthPollMs = 100;

class GrowthWatch {
public:
    enum class Process { Web, Network };
    // `webProcess`: the pid of the page's web process, 0 while none is known. `tripped`: which
    // process grew past its bound, and by how many bytes.
    GrowthWatch(std::function<int()> webProcess, std::function<void(Process, int64_t grewBy)> tripped);
    ~GrowthWatch();
    GrowthWatch(const GrowthWatch&) = delete;
    GrowthWatch& operator=(const GrowthWatch&) = delete;

    // Both processes' growth counts from their next reading.
    void rebase();

private:
    struct Watched {
        long pid = 0;  // 0: the next reading is the baseline
        int64_t baseline = 0;
    };
    static int onPoll(void* self);
    void poll();
    // The bytes process `pid` has grown by over `watched`'s baseline, in `growth`: 0 when it was not
    // watched before (its baseline is taken). False, `growth` 0, when it cannot be read (it has gone).
    static bool growthOf(Watched& watched, long pid, int64_t* growth);
    // The network process last found, or looked for when none is (at most once a second); 0 for none.
    long networkProcess();

    const std::function<int()> webProcess_;
    const std::function<void(Process, int64_t)> tripped_;
    unsigned source_ = 0;
    Watched web_;
    Watched network_;
    // The network process last found, and the polls until it is looked for again while none is.
    long networkPid_ = 0;
    unsigned lookAgainIn_ = 0;
};

}  // namespace cef_engine
