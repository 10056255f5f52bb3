// WebKit's network process, which holds the pages' cookie jar and takes it along when it ends (a
// crash, a kill, WebKit's memory ceiling): WebKit starts another at the next need, with an empty
// jar, and tells nothing of it through its API. The process is found as the browser process's
// child by its name, and watched through a pidfd, which reports its end without reaping it (WebKit
// reaps its own children) and cannot mistake a later process that reuses the pid for it.
// Thread: made, watch() and stop() on TID_UI (GLib's default main context, where `ended` runs);
// takeEnd() from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

class CookieJarProcess {
public:
    // `ended` runs on TID_UI when a watched process has ended and takeEnd() had not taken it yet,
    // with that end taken.
    explicit CookieJarProcess(std::function<void()> ended);
    ~CookieJarProcess();
    CookieJarProcess(const CookieJarProcess&) = delete;
    CookieJarProcess& operator=(const CookieJarProcess&) = delete;

    // Watches the network processes that run now in place of those watched before (a process
    // that has ended and is not reaped yet is not watched). False when none runs.
    bool watch();
    // Watches nothing any more (nothing has ended then).
    void stop();
    // Whether a watched process has ended since watch(), its end taken or not.
    bool ended();
    // True once, for the first caller, when a watched process has ended since watch().
    bool takeEnd();
    // Whether takeEnd() was ever true.
    bool endedOnce() const { return endedOnce_; }

private:
    bool endedLocked() REQUIRES(mutex_);
    // TID_UI: the pidfd `fd` became readable; false: its source goes.
    static bool onEnd(int fd, void* self);
    void closeLocked() REQUIRES(mutex_);

    const std::function<void()> ended_;
    Mutex mutex_;
    std::vector<int> fds_ GUARDED_BY(mutex_);  // pidfds
    bool taken_ GUARDED_BY(mutex_) = false;
    std::atomic<bool> endedOnce_{false};
    // TID_UI: the main loop's sources of the pidfds.
    std::vector<unsigned> sources_;
};

}  // namespace cef_engine
