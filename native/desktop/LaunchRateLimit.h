#pragma once
// How often the page may start something on the desktop (a browser for a link or a pop-up, a
// player for a video, the file manager): a burst of kBurst starts at once, then one more each
// kInterval. A page that asks faster is refused until its rate falls back within the limit, so a
// script that opens windows in a loop starts a handful of programs, not one per call. The clock
// is injected so that tests move time themselves.
// Thread: its owner's (the browser's UI thread); no lock.

#include <chrono>
#include <functional>

namespace Vorlyn {

class LaunchRateLimit {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr int kBurst = 5;
    static constexpr std::chrono::seconds kInterval{2};

    enum class Verdict {
        Admitted,
        // The first refusal since the last start admitted: the one to tell.
        FirstRefusal,
        // Refused again, with nothing admitted since the first refusal.
        Refused,
    };

    // The whole burst is there at first.
    explicit LaunchRateLimit(Clock clock = &std::chrono::steady_clock::now);

    // Whether one start may go now; an admitted one is counted.
    Verdict admit();

private:
    const Clock m_clock;
    int m_available = kBurst;
    // What the refill counts from: the last whole interval credited, or the last time the burst
    // was found whole.
    TimePoint m_refilled;
    bool m_refusing = false;
};

}  // namespace Vorlyn
