#pragma once
// The refresh decision of an object that asks the service again for data it sent before (the
// station catalogue, the recommended stations): what its last request was made for, whether a
// check now asks (a RefreshCheck at the interval the object gives), the record of a refusal, and
// the one check pending. A check that declines only because the interval has not passed is
// scheduled again for when it has; one that declines for anything else waits for the next change.
// Thread: the renderer thread (TID_RENDERER).

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Util/src/OpEvent.h"
#include "stations/RefreshCheck.h"
#include "stations/ScheduledCheck.h"
#include "stations/StationsEnvironment.h"

namespace Vorlyn {
namespace Stations {

class RefreshDecision {
public:
    // What sets one object's decisions apart.
    struct Rule {
        QString component;  // the log component of a refusal
        bool needsMarketplace = false;  // a check without a marketplace declines
        // Adds the object's own fields to the record of a refusal.
        std::function<void(Logging::OpEvent& record, const RefreshCheck& check)> describe;
    };

    // `check` is what a scheduled check runs (the object's own check, which asks through takeRequest).
    RefreshDecision(std::shared_ptr<StationsEnvironment> environment, Rule rule, std::function<void()> check);

    // Whether a check now, made for `customerId` and `marketplaceId`, would ask at `intervalMs`;
    // a refusal is logged ("NotRequestingData"). Nothing is taken or scheduled.
    bool shouldRequest(const std::string& customerId, const std::string& marketplaceId, int64_t intervalMs);
    // Whether a check now asks at `intervalMs`. When it does, its request becomes the last one
    // (lastRequest) and the caller sends it; a refusal is logged and, when the interval alone
    // declined, the check runs again once it has passed.
    bool takeRequest(int64_t intervalMs);
    // What the last request taken was made for.
    const RequestInfo& lastRequest() const { return m_last; }
    // Runs the check `delayMs` milliseconds from now, in place of any pending.
    void scheduleCheck(int64_t delayMs) { m_nextCheck.schedule(delayMs); }

private:
    // Whether `check` asks; `waitMs` as RefreshCheck::due gives it. A refusal is logged.
    bool decide(const RefreshCheck& check, int64_t intervalMs, int64_t& waitMs) const;

    std::shared_ptr<StationsEnvironment> m_environment;
    Rule m_rule;
    RequestInfo m_last;
    ScheduledCheck m_nextCheck;
};

}  // namespace Stations
}  // namespace Vorlyn
