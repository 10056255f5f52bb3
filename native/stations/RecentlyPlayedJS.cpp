/*
 * Gives scripts of one context the recently played list and the functions that change it. Calls
 * check their argument and then go to the RecentlyPlayed owner; the list is not edited here but
 * rebuilt when the owner signals a change, so each context's object follows plays made in another.
 */
#include "stations/RecentlyPlayedJS.h"

#include "stations/Data.h"
#include "stations/RecentlyPlayed.h"

namespace Vorlyn {
namespace Stations {

RecentlyPlayedJS::RecentlyPlayedJS(CefRefPtr<CefV8Context> context, RecentlyPlayed* owner, Data* catalogue)
    : StationListJS(context, catalogue, "RecentlyPlayedStationsJSObject"), m_owner(owner) {
    m_ownerConnection = owner->connect([this] { update(); });
}

void RecentlyPlayedJS::registerFunctions(CefRefPtr<CefV8Value> object) {
    makeDataValue(object);
    registerFunction("add", new FunctionFunctorImpl<RecentlyPlayedJS>(this, &RecentlyPlayedJS::addToRecentlyPlayed));
    registerFunction("addBySeedId",
                     new FunctionFunctorImpl<RecentlyPlayedJS>(this, &RecentlyPlayedJS::addToRecentlyPlayedBySeedId));
    registerFunction("remove", new FunctionFunctorImpl<RecentlyPlayedJS>(this, &RecentlyPlayedJS::removeFromRecentlyPlayed));
    // Shows the history as it stands now; otherwise the list would wait for the owner's next
    // change.
    update();
}

void RecentlyPlayedJS::update() {
    const std::vector<StringImpl> keys = m_owner->stationIds();
    showList(keys, keys.size());
}

bool RecentlyPlayedJS::addToRecentlyPlayed(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
                                           CefString& exception) {
    StringImpl key;
    // The key is still empty until textArgument fills it, so the order of the two checks matters.
    // A refused call answers true as well; the refusal travels in `exception`.
    if (textArgument(arguments, exception, key) && knownStation(key, exception))
        m_owner->played(key);
    return true;
}

bool RecentlyPlayedJS::addToRecentlyPlayedBySeedId(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
                                                   CefString& exception) {
    StringImpl seedId;
    if (!textArgument(arguments, exception, seedId))
        return true;
    const StringImpl key = m_catalogue->getStationKeyBySeedId(seedId);
    // An empty key means no station has this seed. A key that was found comes from the catalogue
    // itself and needs no knownStation check.
    if (key.empty())
        refuseUnknown(seedId, exception);
    else
        m_owner->played(key);
    return true;
}

bool RecentlyPlayedJS::removeFromRecentlyPlayed(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
                                                CefString& exception) {
    StringImpl key;
    if (textArgument(arguments, exception, key) && knownStation(key, exception))
        m_owner->remove(key);
    return true;
}

}  // namespace Stations
}  // namespace Vorlyn
