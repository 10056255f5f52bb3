// What ends WebKit's network process once it holds more than its ceiling (MemoryCeiling), as WebKit
// would at its own limit had it measured in time: it expands every page's compressed bodies, faster
// than a busy web process takes them, and WebKit measures it at its own slow pace. The process is
// found among this process's children by its name and followed through a pidfd, so that neither the
// reading nor the end can reach a later process that took its pid; its end is a signal (WebKit has no
// call for it), which WebKit takes as it takes its own end of the process at its limit: every page's
// loads under way through it fail, and the next request starts another.
// Thread: TID_UI, where the web context lives.
#pragma once

#include <cstdint>
#include <memory>

namespace cef_engine {

class MemoryCeiling;

class NetworkCeiling {
public:
    explicit NetworkCeiling(int64_t ceilingBytes);
    ~NetworkCeiling();
    NetworkCeiling(const NetworkCeiling&) = delete;
    NetworkCeiling& operator=(const NetworkCeiling&) = delete;

    // The running network process, 0 when none runs.
    long process();

private:
    void end();
    void forget();

    long pid_ = 0;
    int pidfd_ = -1;
    std::unique_ptr<MemoryCeiling> watch_;
};

}  // namespace cef_engine
