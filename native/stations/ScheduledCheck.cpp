#include "stations/ScheduledCheck.h"

#include <algorithm>

namespace Vorlyn {
namespace Stations {

ScheduledCheck::ScheduledCheck(std::shared_ptr<StationsEnvironment> environment, std::function<void()> check)
    : m_environment(std::move(environment)), m_check(std::move(check)), m_scheduled(std::make_shared<uint64_t>(0)) {}

void ScheduledCheck::schedule(int64_t delayMs) {
    const uint64_t generation = ++*m_scheduled;
    std::weak_ptr<uint64_t> scheduled = m_scheduled;
    std::function<void()> check = m_check;
    m_environment->postDelayed(
        [scheduled, generation, check] {
            const std::shared_ptr<uint64_t> current = scheduled.lock();
            if (current && *current == generation)
                check();
        },
        std::max<int64_t>(delayMs, 0));
}

void ScheduledCheck::cancel() { ++*m_scheduled; }

}  // namespace Stations
}  // namespace Vorlyn
