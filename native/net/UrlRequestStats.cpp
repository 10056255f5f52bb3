/*
 * Keeps the start, first-byte and end instants of a request and derives its figures from their
 * differences.
 */
#include "net/UrlRequestStats.h"

#include <chrono>

namespace Vorlyn {

namespace {
constexpr int64_t kNanosPerMilli = 1000000;
}

int64_t UrlRequestStats::steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

UrlRequestStats::UrlRequestStats(Clock clock) : mClock(std::move(clock)) {
    mStart = now();
    mFirstByte = mStart;
    mEnd = mStart;
}

void UrlRequestStats::restart() {
    mStart = now();
    mFirstByte = mStart;
    mEnd = mStart;
    mBytes = 0;
}

void UrlRequestStats::addBytes(uint32_t count) {
    if (mBytes == 0 && count != 0) markFirstByte();
    mBytes += count;
}

// Division truncates: 1999999 ns count as 1 ms.
int64_t UrlRequestStats::duration() const { return ((mEnd == mStart ? now() : mEnd) - mStart) / kNanosPerMilli; }

int64_t UrlRequestStats::latency() const { return (mFirstByte - mStart) / kNanosPerMilli; }

int32_t UrlRequestStats::bandwidth() const {
    const int64_t ms = duration();
    if (ms <= 0) return 0;
    // Multiplied in 64 bits, since 3000000 bytes times 1000 would overflow 32; over 1500 ms that
    // gives 2000000 bytes per second.
    return static_cast<int32_t>(static_cast<int64_t>(mBytes) * 1000 / ms);
}

}  // namespace Vorlyn
