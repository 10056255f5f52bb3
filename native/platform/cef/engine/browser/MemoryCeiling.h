// What ends one of WebKit's processes that holds more than WebKit's own limit allows, where WebKit
// cannot act in time: WebKit reads and judges a process's memory on that process's main thread, at
// its own slow pace (MemoryLimits), so a script that allocates without ever returning, a document
// the parser never stops working on, or a network process expanding a body faster than the web
// process takes it, grows past any limit, by gigabytes. The watch reads from this process what the
// watched one holds of its own (resident anonymous memory and swap: what it holds now, not the most
// it ever held, and none of the shared libraries it maps), and tells `passed` once it is past the
// ceiling, an eighth above WebKit's limit: a process WebKit can reach is judged by WebKit first,
// which releases what it can before it ends it. The ceiling is absolute, the same for the process's
// whole life: nothing a page does moves it.
// A reading costs little, but an idle client should not wake for it: the next one comes when the
// process could first reach its ceiling growing at kMaxGrowthBytesPerSecond (pollAfterMs), so a
// process at a tenth of its ceiling is read about once a second and one near it every few
// milliseconds. Every watch of the program is read at one wake, the soonest any of them needs: a
// second reading is a few microseconds, a wake of its own a turn of the whole loop.
// Thread: TID_UI (GLib's main loop); `passed` is called from it, once per process, never after
// destruction.
#pragma once

#include <cstdint>
#include <functional>

namespace cef_engine {

// The shortest and longest time between two readings.
constexpr int64_t kMinCeilingPollMs = 20;
constexpr int64_t kMaxCeilingPollMs = 2000;

// When a process holding `heldBytes` (-1: none is known) is next read against `ceilingBytes`.
int64_t pollAfterMs(int64_t heldBytes, int64_t ceilingBytes);

class MemoryCeiling {
public:
    // `process`: the pid of the watched process, 0 while none is known. `ceilingBytes`: what it may
    // hold.
    MemoryCeiling(std::function<long()> process, int64_t ceilingBytes, std::function<void()> passed);
    ~MemoryCeiling();
    MemoryCeiling(const MemoryCeiling&) = delete;
    MemoryCeiling& operator=(const MemoryCeiling&) = delete;

private:
    static int onPoll(void*);
    // The next wake of all watches comes no later than `ms` from now.
    static void schedule(int64_t ms);
    // This watch's reading: when it is next needed, and whether its process is to be told past.
    int64_t read(bool* past);

    const std::function<long()> process_;
    const int64_t ceilingBytes_;
    const std::function<void()> passed_;
    // Tells this watch from a later one made where an ended one was.
    const uint64_t serial_;
    // The process told past the ceiling, which is not told again while it ends.
    long told_ = 0;
};

}  // namespace cef_engine
