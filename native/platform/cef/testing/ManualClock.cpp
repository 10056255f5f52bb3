/*
 * Keeps engine time as a count of elapsed milliseconds that moves only through advance(), while
 * sleep() waits with no time limit whatever the deadline.
 */
#include "cef/testing/ManualClock.h"

namespace cef_engine {

EngineClock::TimePoint ManualClock::now() const {
    return TimePoint(std::chrono::milliseconds(elapsedMs_.load(std::memory_order_acquire)));
}

void ManualClock::sleep(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint) { cv.wait(lock); }

int64_t ManualClock::sleepBudgetMs(TimePoint) const { return -1; }

void ManualClock::addSleeper(const void* key, std::function<void()> wake) {
    MutexLock lock(mutex_);
    sleepers_[key] = std::move(wake);
}

void ManualClock::removeSleeper(const void* key) {
    MutexLock lock(mutex_);
    sleepers_.erase(key);
}

void ManualClock::advance(std::chrono::milliseconds by) {
    // Time moves before the wakes, so a woken queue that reads now() already sees the new time.
    elapsedMs_.fetch_add(by.count(), std::memory_order_acq_rel);
    MutexLock lock(mutex_);
    for (auto& s : sleepers_) s.second();
}

}  // namespace cef_engine
