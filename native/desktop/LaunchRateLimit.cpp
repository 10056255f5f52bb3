#include "desktop/LaunchRateLimit.h"

#include <algorithm>
#include <utility>

namespace Vorlyn {

LaunchRateLimit::LaunchRateLimit(Clock clock) : m_clock(std::move(clock)), m_refilled(m_clock()) {}

LaunchRateLimit::Verdict LaunchRateLimit::admit() {
    const TimePoint now = m_clock();
    const auto steps = (now - m_refilled) / kInterval;
    if (steps > 0) {
        // A full burst gains nothing, so time spent full does not bank starts beyond it.
        m_available = int(std::min<decltype(steps)>(kBurst, m_available + steps));
        m_refilled = m_available == kBurst ? now : m_refilled + steps * kInterval;
    }
    if (m_available > 0) {
        --m_available;
        m_refusing = false;
        return Verdict::Admitted;
    }
    return std::exchange(m_refusing, true) ? Verdict::Refused : Verdict::FirstRefusal;
}

}  // namespace Vorlyn
