#pragma once
// The page's stations module, "Stations" on "Native": the station catalogue with its script
// values, the personal lists of the signed-in customer, and the page object through which the
// page reaches them ("recommendedForYou", "recentlyPlayed" and "discoverArtists" hang on it).
// It asks the service for the catalogue when the customer, the marketplace or the service domain
// changed since the last request, or once the answer's time-to-live (300 s until an answer names
// another) has passed; checks run when the feature flags, the customer or the locale and domain
// change, at the time-to-live after each answer, 30 s after a server error and at the
// time-to-live after any other failure, and a check that declines only because of the
// time-to-live is scheduled again for when it has passed. Each catalogue taken is stored for the
// customer and shown again at the next start before the service answers.
// Stored form (key "<customer>.stations.response.string"): a boost binary archive of class
// version 1 holding the last catalogue's compact JSON text.
// Log component "Stations".
// Thread: the renderer thread (TID_RENDERER).

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "Util/src/Observable.h"
#include "binding/NativeApiObject.h"
#include "net/TamrelResponseRelay.h"
#include "stations/ArtistDiscovery.h"
#include "stations/Data.h"
#include "stations/RecentlyPlayed.h"
#include "stations/Recommended.h"
#include "stations/RefreshDecision.h"
#include "stations/StationsEnvironment.h"
#include "stations/StationsStorageObject.h"

namespace Vorlyn {
namespace Stations {

class ApiObject : public Api::NativeApiObject,
                  public Observable<boost::signals2::signal<void()>>,
                  public TamrelResponseClient,
                  public StationsStorageObject {
public:
    // The refresh interval until an answer names another, in seconds.
    static const int64_t kDefaultTtl = 300;
    static const int64_t kServerErrorRetryMs = 30000;

    // A new module, not yet referenced.
    static ApiObject* create();

    explicit ApiObject(std::shared_ptr<StationsEnvironment> environment = StationsEnvironment::renderer());
    ~ApiObject() override;

    // The page object of `context` with the three lists' page objects on it; the context's script
    // values are made now.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;
    // The context's script values go.
    void onContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;

    // Asks for the catalogue when shouldRequestData allows it.
    void requestIfNeeded();
    // Whether a check now asks for the catalogue; a refusal is logged ("NotRequestingData").
    bool shouldRequestData(const std::string& marketplaceId, const std::string& customerId);

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

    Data& getCatalogue() { return m_catalogue; }
    RecentlyPlayed& getRecentlyPlayed() { return m_recentlyPlayed; }
    ArtistDiscovery& getArtistDiscovery() { return m_artistDiscovery; }
    Recommended& getRecommended() { return m_recommended; }
    StationsEnvironment& environment() { return *m_environment; }

protected:
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void resetForCustomer() override;
    void onStoredValueLoaded() override;

private:
    // Takes the answer's catalogue when it differs from the last one taken and is accepted.
    void handleResponse(const rapidjson::Document& document);

    std::shared_ptr<StationsEnvironment> m_environment;
    CefRefPtr<TamrelResponseRelay> m_relay;
    CefRefPtr<StationsClient> m_client;
    // The compact text of the last catalogue taken; empty at start.
    std::string m_response;
    Data m_catalogue;
    boost::signals2::scoped_connection m_catalogueConnection;
    boost::signals2::scoped_connection m_customerConnection;
    boost::signals2::scoped_connection m_featuresConnection;
    boost::signals2::scoped_connection m_internationalizationConnection;
    RecentlyPlayed m_recentlyPlayed;
    ArtistDiscovery m_artistDiscovery;
    Recommended m_recommended;
    int64_t m_ttl = kDefaultTtl;
    // The stored text was read at the last load and is still to be shown.
    bool m_storedResponseRead = false;
    RefreshDecision m_refresh;
};

}  // namespace Stations
}  // namespace Vorlyn
