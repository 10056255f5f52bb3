#pragma once
// The client of the stations compartments of the compartment service: the catalogue
// ("musicstations" getStationSections) and station recommendations ("musicrecs"
// getStationRecommendations), each a signed JSON POST whose compact body names the marketplace
// (and, for recommendations, the results per widget, the language and the page of a widget).
// Sending, retries, parsing and the answers' lifetime are the base's.
// Thread: the renderer thread (TID_RENDERER), where its answers arrive.

#include <cstdint>
#include <string>

#include "net/Tamrel.h"
#include "stations/StationsClient.h"

namespace Vorlyn {
namespace Stations {

// The recommendations compartment ("musicrecs"), whose operations the catalogue asks too.
constexpr char kMusicRecsPath[] = "/tamrel/compartments/musicrecs/handlers/";

// A body of the recommendations compartment: {"marketplaceId", "minResultsPerWidget",
// "maxResultsPerWidget", "lang" (with a language), "vuno" (with a vuno), "widgetIdTokenMap":
// {<widget id>: <token>} (with a widget id)}.
std::string musicRecsBody(const std::string& marketplaceId, int32_t minResultsPerWidget, int32_t maxResultsPerWidget,
                          const std::string* language, const std::string* vuno, const std::string& widgetId,
                          int32_t widgetToken);

class MusicStationsTamrel : public Tamrel, public StationsClient {
public:
    // The bound of its answers: the station catalogue, which lists every station, is its largest.
    static constexpr size_t kMaxAnswerBytes = size_t(8) << 20;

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
    IMPLEMENT_REFCOUNTING(MusicStationsTamrel);
};

}  // namespace Stations
}  // namespace Vorlyn
