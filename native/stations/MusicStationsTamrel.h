#pragma once
// The client of the stations compartments of the compartment service: the catalogue
// ("musicstations" getStationSections) and station recommendations ("musicrecs"
// getStationRecommendations), each a signed JSON POST whose compact body names the marketplace
// (and, for recommendations, the results per widget, the language and the page of a widget).
// Sending, retries, parsing and the answers' lifetime are the base's.
// Thread: the renderer thread (TID_RENDERER), where its answers arrive.

#include "net/Tamrel.h"
#include "stations/StationsClient.h"

namespace Vorlyn {
namespace Stations {

class MusicStationsTamrel : public Tamrel, public StationsClient {
public:
    explicit MusicStationsTamrel(CefRefPtr<TamrelResponseClient> responseClient);

    // Body {"marketplaceId"}.
    std::wstring getStationSections(const std::string& marketplaceId) override;
    // Body {"marketplaceId", "minResultsPerWidget", "maxResultsPerWidget" (both the count), "lang"}
    // and, with a widget id, "widgetIdTokenMap": {<widget id>: <token>}.
    std::wstring getStationRecommendations(const std::string& marketplaceId, int32_t resultsPerWidget,
                                           const std::string& language, const std::string& widgetId,
                                           int32_t widgetToken) override;
    void cancelRequests() override { cancelPendingCalls(); }

private:
    std::wstring send(const char* pathPrefix, const char* operation, const std::string& body);

    IMPLEMENT_REFCOUNTING(MusicStationsTamrel);
};

}  // namespace Stations
}  // namespace Vorlyn
