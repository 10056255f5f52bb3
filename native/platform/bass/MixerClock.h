#pragma once
// The clock the mixer's idle output rests by and a lost device is tried again by: the steady clock
// in use, a test's own (which moves only when the test moves it) through the control header.
// Thread: any; waitUntil on the mixer's thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace bass {

class MixerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The steady clock.
    static std::shared_ptr<MixerClock> steady();

    virtual ~MixerClock() = default;
    virtual TimePoint now() const = 0;
    // Waits on `wake`, with `lock` held on entry and on return, until `ready()` holds or the clock
    // reads `until`; answers ready(). Whoever makes `ready()` true notifies `wake` holding the lock.
    virtual bool waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint until,
                           const std::function<bool()>& ready) = 0;
};

}  // namespace bass
