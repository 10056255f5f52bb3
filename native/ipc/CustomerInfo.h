#pragma once
// Who is signed in to the service: customer id ("notSignedIn" when nobody is), marketplace, device
// id and three account facts. The page sets them in the renderer; every change is mirrored to the
// browser process, where the service clients read them and listen to the change signal.
// Thread: any. The fields live behind a lock and the getters return copies; the change signal
// fires on the thread that published (setCustomerInfo) or received (the router's thread).

#include <cstdint>
#include <mutex>
#include <string>

#include "Util/src/Observable.h"
#include "ipc/CrossProcessObject.h"

namespace Vorlyn {

class CustomerInfo : public Observable<boost::signals2::signal<void()>>, public CrossProcessObject {
public:
    static const char kNotSignedIn[];
    // The marketplace of the service's main store (the built-in en_US one), until the page names
    // another.
    static const std::string& defaultMarketplaceId();

    struct State {
        std::string customerId = kNotSignedIn;
        std::string marketplaceId = defaultMarketplaceId();
        std::string deviceId;
        bool premiumAccount = false;
        bool nuvexMusicEligible = false;
        int32_t maxTrackCount = 0;

        bool operator==(const State& other) const;
        bool operator!=(const State& other) const { return !(*this == other); }
        template <class Archive>
        void serialize(Archive& archive, const unsigned int) {
            archive& customerId& marketplaceId& deviceId& premiumAccount& nuvexMusicEligible& maxTrackCount;
        }
    };

    // The process's instance, made during static initialisation.
    static CustomerInfo& instance();

    // Further objects are for tests: the id is taken, so they receive nothing.
    CustomerInfo();

    std::string getCustomerId() const;
    std::string getMarketplaceId() const;
    std::string getDeviceId() const;
    bool isSignedIn() const;
    State state() const;

    // An empty customer id signs out; empty marketplace and device ids keep the stored ones; the
    // rest replace what differs. Publishes once when anything changed, else does nothing.
    void setCustomerInfo(const std::string& customerId, const std::string& marketplaceId,
                         const std::string& deviceId, bool premiumAccount, bool nuvexMusicEligible,
                         int32_t maxTrackCount);

protected:
    void onUpdate() override;
    void deserialize(const std::wstring& text) override;
    std::wstring serialize() override;

private:
    mutable std::mutex m_mutex;
    State m_state;
};

}  // namespace Vorlyn
