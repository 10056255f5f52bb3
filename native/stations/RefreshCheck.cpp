#include "stations/RefreshCheck.h"

#include "Util/src/AppFeatures.h"
#include "Util/src/StringImpl.h"
#include "app/CustomerInfo.h"
#include "app/Internationalization.h"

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

}  // namespace Stations
}  // namespace Vorlyn
