/*
 * Times the mixer's waits by the system's monotonic clock, through one shared, stateless instance
 * made at the first call of steady().
 */
#include "bass/MixerClock.h"

namespace bass {
namespace {

class SteadyClock : public MixerClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint until,
                   const std::function<bool()>& ready) override {
        // The predicate is tested before sleeping and after each wakeup, so spurious ones pass
        // unnoticed.
        return wake.wait_until(lock, until, ready);
    }
};

}  // namespace

std::shared_ptr<MixerClock> MixerClock::steady() {
    static const std::shared_ptr<MixerClock> clock = std::make_shared<SteadyClock>();
    return clock;
}

}  // namespace bass
