#pragma once
// The timing and byte statistics of one transfer: start, first body byte, end and the bytes
// received, read as duration, latency and bandwidth. A record that has not ended has its end equal
// to its start. The clock is given, so a test can move time by hand.
// Thread: a value; one thread at a time.

#include <QMetaType>

#include <cstdint>
#include <functional>

namespace Vorlyn {

class UrlRequestStats {
public:
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;

    // The program-wide steady clock.
    static int64_t steadyNow();

    explicit UrlRequestStats(Clock clock = &UrlRequestStats::steadyNow);

    int64_t now() const { return mClock(); }
    // Start, first byte and end become now, bytes 0: not ended again.
    void restart();
    // The first non-zero count marks the first byte; the count wraps at 32 bits.
    void addBytes(uint32_t count);
    void markFirstByte() { mFirstByte = now(); }
    void markEnd() { mEnd = now(); }

    // Milliseconds from start to end, or to now while not ended.
    int64_t duration() const;
    // Milliseconds from start to the first byte; 0 while none arrived (the first byte is the start).
    int64_t latency() const;
    // Bytes per second over the duration; 0 while the duration is 0 ms.
    int32_t bandwidth() const;
    uint32_t totalBytes() const { return mBytes; }

private:
    Clock mClock;
    int64_t mStart;
    int64_t mFirstByte;
    int64_t mEnd;
    uint32_t mBytes = 0;
};

}  // namespace Vorlyn

// Statistics travel between threads in queued signals.
Q_DECLARE_METATYPE(Vorlyn::UrlRequestStats)
