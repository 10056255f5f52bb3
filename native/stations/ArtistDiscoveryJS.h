#pragma once
// The page object of the artist-discovery list ("discoverArtists" on the stations module): the
// first six stations offered, and "dismiss" (station key) to dismiss one.
// Log component "ArtistDiscoveryJS".
// Thread: the renderer thread (TID_RENDERER).

#include "stations/StationListJS.h"

namespace Vorlyn {
namespace Stations {

class ArtistDiscovery;

class ArtistDiscoveryJS : public StationListJS {
public:
    ArtistDiscoveryJS(CefRefPtr<CefV8Context> context, ArtistDiscovery* owner, Data* catalogue);

    bool dismissDiscoveryStation(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // Shows the list again.
    void update();

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

private:
    ArtistDiscovery* m_owner;
};

}  // namespace Stations
}  // namespace Vorlyn
