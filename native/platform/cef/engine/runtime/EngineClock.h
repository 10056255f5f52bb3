// The time of the engine's queues and time-outs: when a delayed task is due, how long a load has
// waited for a byte. The engine runs on the steady clock; a test puts a clock of its own in its
// place before the engine starts, so a time-out is reached by moving that clock, not by waiting.
// Thread: any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace cef_engine {

class EngineClock {
public:
    typedef std::chrono::steady_clock::time_point TimePoint;

    virtual ~EngineClock();

    virtual TimePoint now() const = 0;
    // A queue with nothing due sleeps here, its mutex held through `lock`, until `deadline` by
    // this clock (TimePoint::max(): no deadline) or until `cv` is notified.
    virtual void sleep(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) = 0;
    // For a queue whose waiter sleeps by itself (the network's poll): the real milliseconds it may
    // sleep toward `deadline`; -1 until it is woken.
    virtual int64_t sleepBudgetMs(TimePoint deadline) const = 0;
    // A sleeping queue hands the clock the way to wake it, for a clock whose time moves other than
    // by the sleep itself. `key` identifies the queue for removeSleeper.
    virtual void addSleeper(const void* key, std::function<void()> wake);
    virtual void removeSleeper(const void* key);
};

// The steady clock of the machine.
class SteadyClock : public EngineClock {
public:
    TimePoint now() const override;
    void sleep(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) override;
    int64_t sleepBudgetMs(TimePoint deadline) const override;
};

// The clock queues made from now on use; null puts the steady clock back. Queues keep the clock
// they were made with.
void setEngineClock(std::shared_ptr<EngineClock> clock);
std::shared_ptr<EngineClock> engineClock();

}  // namespace cef_engine
