/*
 * Passes the discovery list to the page and the page's dismissals back to the owner. A dismissal
 * changes the owner's list, whose signal runs update, so dismissing needs no refresh of its own.
 */
#include "stations/ArtistDiscoveryJS.h"

#include "stations/ArtistDiscovery.h"

namespace Vorlyn {
namespace Stations {

ArtistDiscoveryJS::ArtistDiscoveryJS(CefRefPtr<CefV8Context> context, ArtistDiscovery* owner, Data* catalogue)
    : StationListJS(context, catalogue, "ArtistDiscoveryJS"), m_owner(owner) {
    m_ownerConnection = owner->connect([this] { update(); });
}

void ArtistDiscoveryJS::registerFunctions(CefRefPtr<CefV8Value> object) {
    makeDataValue(object);
    registerFunction("dismiss", new FunctionFunctorImpl<ArtistDiscoveryJS>(this, &ArtistDiscoveryJS::dismissDiscoveryStation));
    // The signal reports only later changes, so the current list is shown once here.
    update();
}

void ArtistDiscoveryJS::update() { showList(m_owner->discoveryStations(), ArtistDiscovery::kMinimumStations); }

bool ArtistDiscoveryJS::dismissDiscoveryStation(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
                                                CefString& exception) {
    StringImpl key;
    // The owner's ignore accepts unknown keys, so the key is checked here first.
    if (textArgument(arguments, exception, key) && knownStation(key, exception))
        m_owner->ignore(key);
    return true;
}

}  // namespace Stations
}  // namespace Vorlyn
