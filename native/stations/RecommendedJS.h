#pragma once
// The page object of the recommended stations ("recommendedForYou" on the stations module): the
// first 20 recommended stations, and "refresh", which shows them again at once from what the list
// holds (it asks the service nothing).
// Log component "RecommendedStationsJSObject".
// Thread: the renderer thread (TID_RENDERER).

#include "stations/StationListJS.h"

namespace Vorlyn {
namespace Stations {

class Recommended;

class RecommendedJS : public StationListJS {
public:
    static const size_t kShownStations = 20;

    RecommendedJS(CefRefPtr<CefV8Context> context, Recommended* owner, Data* catalogue);
    ~RecommendedJS() override;

    // Ignores its arguments.
    bool refresh(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // Shows the list again.
    void update();

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

private:
    Recommended* m_owner;
};

}  // namespace Stations
}  // namespace Vorlyn
