#pragma once
// The one pending refresh check of an object that refreshes itself from the service: scheduling
// again replaces the check that was pending (only the last one scheduled runs), and a check still
// pending when its owner is destroyed never runs.
// Thread: the renderer thread (TID_RENDERER), where the checks run.

#include <cstdint>
#include <functional>
#include <memory>

#include "stations/StationsEnvironment.h"

namespace Vorlyn {
namespace Stations {

class ScheduledCheck {
public:
    ScheduledCheck(std::shared_ptr<StationsEnvironment> environment, std::function<void()> check);
    ScheduledCheck(const ScheduledCheck&) = delete;
    ScheduledCheck& operator=(const ScheduledCheck&) = delete;

    // Runs the check `delayMs` milliseconds from now (at once for 0 or less), in place of any
    // check pending.
    void schedule(int64_t delayMs);
    // A pending check will not run.
    void cancel();

private:
    std::shared_ptr<StationsEnvironment> m_environment;
    std::function<void()> m_check;
    // Tasks hold it weakly: once the owner is gone they find it expired.
    std::shared_ptr<uint64_t> m_scheduled;
};

}  // namespace Stations
}  // namespace Vorlyn
