/*
 * Keeps the one clock of the process behind a mutex, with a steady clock standing there until
 * another is set. Callers get a shared pointer, so a replaced clock lives on while someone still
 * holds it.
 */
#include "cef/engine/runtime/EngineClock.h"

namespace cef_engine {
namespace {

std::mutex g_clockMutex;
std::shared_ptr<EngineClock>& current() {
    // Allocated and never deleted, so the pointer outlasts the destruction of statics at exit.
    static auto* clock = new std::shared_ptr<EngineClock>(std::make_shared<SteadyClock>());
    return *clock;
}

}  // namespace

EngineClock::~EngineClock() {}

void EngineClock::addSleeper(const void*, std::function<void()>) {}

void EngineClock::removeSleeper(const void*) {}

EngineClock::TimePoint SteadyClock::now() const { return std::chrono::steady_clock::now(); }

void SteadyClock::sleep(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) {
    // The unbounded case goes through plain wait, so the maximum value never enters the deadline
    // arithmetic of wait_until.
    if (deadline == TimePoint::max())
        cv.wait(lock);
    else
        cv.wait_until(lock, deadline);
}

int64_t SteadyClock::sleepBudgetMs(TimePoint deadline) const {
    if (deadline == TimePoint::max()) return -1;
    // The cast drops the fraction: 2.7 ms left becomes 2, and the result is 3.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count();
    // One more, so the sleeper wakes after the deadline, never just before it.
    return left > 0 ? left + 1 : 0;
}

void setEngineClock(std::shared_ptr<EngineClock> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    current() = clock ? std::move(clock) : std::make_shared<SteadyClock>();
}

std::shared_ptr<EngineClock> engineClock() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return current();
}

}  // namespace cef_engine
