#pragma once
// The page object of the recently played list ("recentlyPlayed" on the stations module): the
// history, most recent first, and "add" (station key), "addBySeedId" (seed id; the first station
// in key order with that seed) and "remove" (station key).
// Log component "RecentlyPlayedStationsJSObject".
// Thread: the renderer thread (TID_RENDERER).

#include "stations/StationListJS.h"

namespace Vorlyn {
namespace Stations {

class RecentlyPlayed;

class RecentlyPlayedJS : public StationListJS {
public:
    RecentlyPlayedJS(CefRefPtr<CefV8Context> context, RecentlyPlayed* owner, Data* catalogue);

    bool addToRecentlyPlayed(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool addToRecentlyPlayedBySeedId(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                     CefString& exception);
    bool removeFromRecentlyPlayed(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // Shows the list again.
    void update();

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

private:
    RecentlyPlayed* m_owner;
};

}  // namespace Stations
}  // namespace Vorlyn
