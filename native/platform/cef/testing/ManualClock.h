// An engine clock that stands still until told to move: what the engine's tests put in place of
// the steady clock (CefTestUseManualClock) to reach a delay or a time-out at once and exactly.
// Thread: any. now() takes no lock, so a queue may read it under its own mutex while advance()
// wakes the queues.
#pragma once

#include <atomic>
#include <map>

#include "cef/engine/runtime/EngineClock.h"
#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

class ManualClock : public EngineClock {
public:
    TimePoint now() const override;
    // Sleeps until woken: by a post, or by advance().
    void sleep(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) override;
    int64_t sleepBudgetMs(TimePoint deadline) const override;
    void addSleeper(const void* key, std::function<void()> wake) override;
    void removeSleeper(const void* key) override;

    // Moves the time forward and wakes every queue, which then runs what has come due.
    void advance(std::chrono::milliseconds by);

private:
    std::atomic<int64_t> elapsedMs_{0};
    // Held while the sleepers are woken, so none goes meanwhile.
    Mutex mutex_;
    std::map<const void*, std::function<void()>> sleepers_ GUARDED_BY(mutex_);
};

}  // namespace cef_engine
