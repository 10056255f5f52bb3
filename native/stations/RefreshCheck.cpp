#include "stations/RefreshCheck.h"

#include "ipc/AppFeatures.h"
#include "Util/src/LogStream.h"
#include "Util/src/StringImpl.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"

namespace Vorlyn {
namespace Stations {

RefreshCheck::RefreshCheck(const RequestInfo& last, int64_t now)
    : marketplaceId(CustomerInfo::instance().getMarketplaceId()),
      customerId(CustomerInfo::instance().getCustomerId()),
      showNuvex(AppFeatures::isFeatureEnabled(AppFeatures::SHOW_NUVEX_UX_ID)),
      nuvexStations(AppFeatures::isFeatureEnabled(AppFeatures::NUVEX_STATIONS_FEATURE_ID)),
      pellor(AppFeatures::isFeatureEnabled(AppFeatures::PELLOR_VERSION)),
      now(now),
      sinceLast((now - last.time) / 1000000),
      last(last) {
    const Internationalization::State i18n = Internationalization::instance().state();
    internationalizationInitialized = i18n.initialized;
    if (internationalizationInitialized)
        endpoint = i18n.currentDomain.toUtf8();
}

RequestInfo RefreshCheck::request() const { return RequestInfo{marketplaceId, customerId, endpoint, now}; }

bool RefreshCheck::allowed() const {
    return showNuvex && nuvexStations && internationalizationInitialized && customerId != CustomerInfo::kNotSignedIn;
}

bool RefreshCheck::changed() const {
    return last.marketplaceId != marketplaceId || last.customerId != customerId || last.endpoint != endpoint;
}

int64_t RefreshCheck::waitFor(int64_t intervalMs) const { return sinceLast > intervalMs ? 0 : intervalMs - sinceLast + 1; }

bool RefreshCheck::due(int64_t intervalMs, bool alsoAllowed, int64_t& waitMs) const {
    waitMs = 0;
    if (!allowed() || !alsoAllowed)
        return false;
    if (changed())
        return true;
    waitMs = waitFor(intervalMs);
    return waitMs == 0;
}

Logging::OpEvent RefreshCheck::declined(const QString& component) const {
    const auto text = [](const std::string& utf8) { return QString::fromStdString(utf8); };
    return VORLYN_LOG_EVENT(Logging::Info, "")
        .setComponent(component)
        .setEventName(QStringLiteral("NotRequestingData"))
        .addMetadata(QStringLiteral("sinceLast"), static_cast<qlonglong>(sinceLast))
        .addMetadata(QStringLiteral("RequestInfo.endpoint"), text(last.endpoint))
        .addMetadata(QStringLiteral("endpoint"), text(endpoint))
        .addMetadata(QStringLiteral("RequestInfo.marketplaceId"), text(last.marketplaceId))
        .addMetadata(QStringLiteral("marketplaceId"), text(marketplaceId))
        .addMetadata(QStringLiteral("customerId"), text(customerId))
        .addMetadata(QStringLiteral("SHOW_NUVEX_UX_ID"), showNuvex)
        .addMetadata(QStringLiteral("NUVEX_STATIONS"), nuvexStations);
}

}  // namespace Stations
}  // namespace Vorlyn
