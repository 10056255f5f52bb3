#include "stations/RefreshDecision.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Stations {

RefreshDecision::RefreshDecision(std::shared_ptr<StationsEnvironment> environment, Rule rule,
                                 std::function<void()> check)
    : m_environment(environment), m_rule(std::move(rule)), m_nextCheck(std::move(environment), std::move(check)) {}

bool RefreshDecision::decide(const RefreshCheck& check, int64_t intervalMs, int64_t& waitMs) const {
    if (check.due(intervalMs, !m_rule.needsMarketplace || !check.marketplaceId.empty(), waitMs))
        return true;
    Logging::OpEvent record = check.declined(m_rule.component);
    if (m_rule.describe)
        m_rule.describe(record, check);
    Logging::LogStream{std::move(record)};
    return false;
}

bool RefreshDecision::shouldRequest(const std::string& customerId, const std::string& marketplaceId,
                                    int64_t intervalMs) {
    RefreshCheck check(m_last, m_environment->now());
    check.customerId = customerId;
    check.marketplaceId = marketplaceId;
    int64_t waitMs = 0;
    return decide(check, intervalMs, waitMs);
}

bool RefreshDecision::takeRequest(int64_t intervalMs) {
    const RefreshCheck check(m_last, m_environment->now());
    int64_t waitMs = 0;
    if (!decide(check, intervalMs, waitMs)) {
        if (waitMs > 0)
            m_nextCheck.schedule(waitMs);
        return false;
    }
    m_last = check.request();
    return true;
}

}  // namespace Stations
}  // namespace Vorlyn
