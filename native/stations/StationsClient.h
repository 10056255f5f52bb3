#pragma once
// The two requests of the stations compartments, as the stations objects make them. Each answers
// the request id that the answer will name; answers reach the response client the client was made
// for (Tamrel). MusicStationsTamrel sends them to the service; tests stand in for it.
// Thread: the renderer thread (TID_RENDERER).

#include <cstdint>
#include <string>

#include "platform/cef/cef_base.h"

namespace Vorlyn {
namespace Stations {

class StationsClient : public virtual CefBase {
public:
    // The station catalogue of the marketplace.
    virtual std::wstring getStationSections(const std::string& marketplaceId) = 0;
    // Station recommendations, `resultsPerWidget` per widget in `language`; with a `widgetId`, the
    // page of that widget that `widgetToken` names.
    virtual std::wstring getStationRecommendations(const std::string& marketplaceId, int32_t resultsPerWidget,
                                                   const std::string& language, const std::string& widgetId,
                                                   int32_t widgetToken) = 0;
    // Cancels every pending request: none of them answers afterwards.
    virtual void cancelRequests() = 0;
};

}  // namespace Stations
}  // namespace Vorlyn
