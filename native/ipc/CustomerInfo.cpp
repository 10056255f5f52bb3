/*
 * Keeps the signed-in customer's facts as one State behind a lock and mirrors it to the other
 * process. setCustomerInfo builds the next state from the current one, stores it if it differs and
 * publishes it after unlocking; the base then calls serialize, which takes the same lock through
 * state(). Received text replaces the state as a whole.
 */
#include "ipc/CustomerInfo.h"

#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>

#include <QString>

#include "Util/src/Globalization.h"
#include "ipc/WideTextArchive.h"

// Must come before the first archive use of State below. Without tracking, each state is written
// in full and not as a reference to an earlier object.
BOOST_CLASS_TRACKING(Vorlyn::CustomerInfo::State, boost::serialization::track_never)

namespace Vorlyn {

const char CustomerInfo::kNotSignedIn[] = "notSignedIn";

const std::string& CustomerInfo::defaultMarketplaceId() {
    // A local static is built on first call, so it is ready for the State made while
    // g_customerInfo is initialised. The marketplace table is indexed by the locale number minus
    // one.
    static const std::string id = QString::fromStdWString(
        Globalization::ServiceHosts::builtIn().marketplace[Globalization::en_US - 1]).toStdString();
    return id;
}

namespace {
// Registered with the router before any message can arrive.
[[maybe_unused]] CustomerInfo& g_customerInfo = CustomerInfo::instance();
}  // namespace

// setCustomerInfo skips publishing when this says equal, so a new field must be added here as well
// as to State::serialize, or its changes stay local.
bool CustomerInfo::State::operator==(const State& o) const {
    return customerId == o.customerId && marketplaceId == o.marketplaceId && deviceId == o.deviceId &&
           premiumAccount == o.premiumAccount && nuvexMusicEligible == o.nuvexMusicEligible &&
           maxTrackCount == o.maxTrackCount;
}

CustomerInfo& CustomerInfo::instance() {
    static CustomerInfo info;
    return info;
}

CustomerInfo::CustomerInfo() : CrossProcessObject(CefString("CustomerInfo")) {}

// Each getter takes its own copy, so two calls may straddle an update. Call state() once when
// fields must belong together.
std::string CustomerInfo::getCustomerId() const { return state().customerId; }
std::string CustomerInfo::getMarketplaceId() const { return state().marketplaceId; }
std::string CustomerInfo::getDeviceId() const { return state().deviceId; }
bool CustomerInfo::isSignedIn() const { return state().customerId != kNotSignedIn; }

CustomerInfo::State CustomerInfo::state() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void CustomerInfo::setCustomerInfo(const std::string& customerId, const std::string& marketplaceId,
                                   const std::string& deviceId, bool premiumAccount, bool nuvexMusicEligible,
                                   int32_t maxTrackCount) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Starting from the stored state is what lets empty ids keep their old values. With "M1"
        // and "D1" stored, a call with an empty customer, an empty marketplace and "D2" gives
        // "notSignedIn", "M1" and "D2".
        State next = m_state;
        next.customerId = customerId.empty() ? kNotSignedIn : customerId;
        if (!marketplaceId.empty())
            next.marketplaceId = marketplaceId;
        if (!deviceId.empty())
            next.deviceId = deviceId;
        next.premiumAccount = premiumAccount;
        next.nuvexMusicEligible = nuvexMusicEligible;
        next.maxTrackCount = maxTrackCount;
        if (next == m_state)
            return;
        m_state = next;
    }
    sendCrossProcessMsg();
}

void CustomerInfo::onUpdate() { notifyObservers(); }

void CustomerInfo::deserialize(const std::wstring& text) {
    // Read into a local first: if the text cannot be read, the exception leaves before m_state is
    // touched.
    State received;
    fromWideText(text, received);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = received;
}

std::wstring CustomerInfo::serialize() { return toWideText(state()); }

}  // namespace Vorlyn
