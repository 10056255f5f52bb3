#pragma once
// The stations recommended to the signed-in customer ("recommendedForYou" on the stations module):
// the one recommendation widget of stations the service sends, paged through until it holds 100
// stations or the service has no more, shown in the catalogue as the category
// "recommendedStations" of the section "allStations". The text of the last first page is kept per
// customer, so the category is back at the next start before the service answers.
// A check asks for a first page when the customer, the marketplace or the service domain changed
// since the last request, or after an hour. Checks run when the customer, the feature flags or the
// locale and domain change, at the answer's time-to-live after a first page (an hour for 0), 30 s
// after a server error and an hour after any other; one that declines only because the hour has
// not passed is scheduled again for when it has. Answers whose request is not the awaited first
// or further page are logged and dropped.
// Stored form (key "<customer>.stations.recs.response.string"): a boost binary archive of class
// version 1 holding the first page's compact JSON text.
// Log component "RecommendedStationsApiObject".
// Thread: the renderer thread (TID_RENDERER).

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Util/src/Observable.h"
#include "binding/NativeApiObject.h"
#include "net/TamrelResponseRelay.h"
#include "stations/Data.h"
#include "stations/RefreshDecision.h"
#include "stations/StationsEnvironment.h"
#include "stations/StationsRec.h"
#include "stations/StationsStorageObject.h"

namespace Vorlyn {
namespace Stations {

class Recommended : public Api::NativeApiObject,
                    public Observable<boost::signals2::signal<void()>>,
                    public TamrelResponseClient,
                    public StationsStorageObject {
public:
    static const size_t kMaximumStations = 100;
    static const int32_t kResultsPerWidget = 20;
    static const int64_t kRefreshIntervalMs = 3600000;
    static const int64_t kServerErrorRetryMs = 30000;

    Recommended(Data* stationsData, std::shared_ptr<StationsEnvironment> environment);
    ~Recommended() override;

    // A new RecommendedJS of `context`.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;

    // Asks for a first page when shouldRequestData allows it.
    void requestIfNeeded();
    // Whether a check now asks for a first page; a refusal is logged ("NotRequestingData").
    bool shouldRequestData(const std::string& customerId, const std::string& marketplaceId);

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

    // The stations of the widget on show, in order, repeats included.
    std::vector<StringImpl> recommendedStationKeys() const;
    // A new catalogue shows the widget's category again.
    void onStationsUpdate(UpdateType type);

protected:
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void resetForCustomer() override;
    void onStoredValueLoaded() override;

private:
    void handleFirstRecsPage(const rapidjson::Document& document);
    void handleAdditionalRecsPage(const rapidjson::Document& document);
    // Asks for the widget's next page when the widget shows fewer than 100 stations and `page`
    // names a further page by a 32-bit decimal token; true when it did.
    bool requestNextPage(const StationsRec& page);
    void updateCategory();
    void showWidget(const StationsRec& widget);

    CefRefPtr<TamrelResponseRelay> m_relay;
    CefRefPtr<StationsClient> m_client;
    boost::signals2::scoped_connection m_customerConnection;
    boost::signals2::scoped_connection m_featuresConnection;
    boost::signals2::scoped_connection m_internationalizationConnection;
    StationsRec m_currentWidget;
    // The compact text of the last first page that changed the widget; the only stored member.
    std::string m_response;
    // The requests whose answers are awaited; empty when none is.
    std::wstring m_firstPageRequestId;
    std::wstring m_additionalRequestId;
    // The stored text was read at the last load and is still to be shown.
    bool m_storedResponseRead = false;
    Data* m_stationsData;
    boost::signals2::scoped_connection m_dataConnection;
    std::shared_ptr<StationsEnvironment> m_environment;
    RefreshDecision m_refresh;
};

}  // namespace Stations
}  // namespace Vorlyn
