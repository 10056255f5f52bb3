#include "stations/ArtistDiscoveryJS.h"

#include "stations/ArtistDiscovery.h"

namespace Vorlyn {
namespace Stations {

ArtistDiscoveryJS::ArtistDiscoveryJS(CefRefPtr<CefV8Context> context, ArtistDiscovery* owner, Data* catalogue)
    : StationListJS(context, catalogue, "ArtistDiscoveryJS"), owner(owner) {
    ownerConnection = owner->connect([this] { update(); });
}

void ArtistDiscoveryJS::registerFunctions(CefRefPtr<CefV8Value> object) {
    makeDataValue(object);
    registerFunction("dismiss", new FunctionFunctorImpl<ArtistDiscoveryJS>(this, &ArtistDiscoveryJS::dismissDiscoveryStation));
    update();
}

void ArtistDiscoveryJS::update() { showList(owner->discoveryStations(), ArtistDiscovery::kMinimumStations); }

bool ArtistDiscoveryJS::dismissDiscoveryStation(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
                                                CefString& exception) {
    StringImpl key;
    if (textArgument(arguments, exception, key) && knownStation(key, exception))
        owner->ignore(key);
    return true;
}

}  // namespace Stations
}  // namespace Vorlyn
