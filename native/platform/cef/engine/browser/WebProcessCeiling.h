// What ends a page's web process whose main thread is too busy for WebKit's own memory limit to
// act (MemoryLimits): WebKit reads and judges the process's memory on that thread, so a script that
// allocates without ever returning, or a document the parser never stops working on, grows the
// process past any limit, by gigabytes. The watch reads from this process, every kCeilingPollMs,
// what the page's web process holds of its own (resident anonymous memory and swap: what it holds
// now, not the most it ever held, and none of the shared libraries it maps), and tells `passed`
// once it is past the ceiling, an eighth above WebKit's limit: a process whose main thread runs is
// judged by WebKit first, which releases what it can before it ends it. The ceiling is absolute,
// the same for the page's whole life: nothing the page does moves it.
// Thread: TID_UI (GLib's main loop); `passed` is called from it, once per web process, never after
// destruction.
#pragma once

#include <cstdint>
#include <functional>

namespace cef_engine {

constexpr unsigned kCeilingPollMs = 200;

class WebProcessCeiling {
public:
    // `webProcess`: the pid of the page's web process, 0 while none is known. `ceilingBytes`: what
    // it may hold.
    WebProcessCeiling(std::function<int()> webProcess, int64_t ceilingBytes, std::function<void()> passed);
    ~WebProcessCeiling();
    WebProcessCeiling(const WebProcessCeiling&) = delete;
    WebProcessCeiling& operator=(const WebProcessCeiling&) = delete;

private:
    static int onPoll(void* self);

    const std::function<int()> webProcess_;
    const int64_t ceilingBytes_;
    const std::function<void()> passed_;
    unsigned source_ = 0;
    // The process told past the ceiling, which is not told again while it ends.
    int told_ = 0;
};

}  // namespace cef_engine
