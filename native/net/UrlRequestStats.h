#pragma once
// Timing and byte statistics of one web request: duration, latency to the first byte of the body
// and bandwidth. A copyable value; the clock is injected so that tests move time themselves.
// A record that has not ended is recognised by its end equal to its start.
// Thread: a record belongs to the thread that runs its request; no lock.

#include <QMetaType>

#include <boost/function.hpp>

#include <chrono>
#include <cstdint>

namespace Vorlyn {

class UrlRequestStats {
public:
    typedef std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds> TimePoint;
    typedef boost::function<TimePoint()> Clock;

    // The program's monotonic clock, the one every request's statistics run on.
    static TimePoint steadyNow();

    // Starts the record now: start, first byte and end at the same instant, no bytes.
    explicit UrlRequestStats(const Clock& clock = &UrlRequestStats::steadyNow);

    // The clock's time; an empty clock throws boost::bad_function_call.
    TimePoint now() const;
    void restart();
    // The first non-zero count marks the first byte; the count wraps at 32 bits.
    void addBytes(uint32_t count);
    void markFirstByte();
    void markEnd();

    // Milliseconds from start to end, or to now while the record has not ended.
    int64_t duration() const;
    // Milliseconds from start to the first byte; 0 while no byte has arrived.
    int64_t latency() const;
    // Bytes per second over the duration; 0 while the duration is 0 ms.
    int32_t bandwidth() const;
    uint32_t totalBytes() const { return m_bytes; }

private:
    Clock m_clock;
    TimePoint m_start;
    TimePoint m_firstByte;
    TimePoint m_end;
    uint32_t m_bytes = 0;
};

}  // namespace Vorlyn

// Statistics travel between threads in queued signals.
Q_DECLARE_METATYPE(Vorlyn::UrlRequestStats)
