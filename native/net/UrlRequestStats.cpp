#include "net/UrlRequestStats.h"

namespace Vorlyn {

namespace {

int64_t millisecondsBetween(UrlRequestStats::TimePoint from, UrlRequestStats::TimePoint to) {
    return (to - from).count() / 1000000;
}

}  // namespace

UrlRequestStats::TimePoint UrlRequestStats::steadyNow() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now());
}

UrlRequestStats::UrlRequestStats(const Clock& clock) : m_clock(clock) {
    m_start = now();
    m_firstByte = m_end = m_start;
}

UrlRequestStats::TimePoint UrlRequestStats::now() const { return m_clock(); }

void UrlRequestStats::restart() {
    m_start = now();
    m_firstByte = m_end = m_start;
    m_bytes = 0;
}

void UrlRequestStats::addBytes(uint32_t count) {
    if (m_bytes == 0 && count != 0)
        markFirstByte();
    m_bytes += count;
}

void UrlRequestStats::markFirstByte() { m_firstByte = now(); }

void UrlRequestStats::markEnd() { m_end = now(); }

int64_t UrlRequestStats::duration() const {
    return millisecondsBetween(m_start, m_end == m_start ? now() : m_end);
}

int64_t UrlRequestStats::latency() const { return millisecondsBetween(m_start, m_firstByte); }

int32_t UrlRequestStats::bandwidth() const {
    const int64_t ms = duration();
    if (ms <= 0)
        return 0;
    return static_cast<int32_t>(static_cast<int64_t>(m_bytes) * 1000 / ms);
}

}  // namespace Vorlyn
