#pragma once
// What the page objects of the personal lists share: the list shown as "data"."list" (the
// catalogue's station script values of the context, in the list's order, cut to a length; a key
// without one shows as undefined), rebuilt when the list tells of a change, and the check of a
// station key the page names. Each list's object adds its functions (ArtistDiscoveryJS,
// RecentlyPlayedJS, RecommendedJS).
// A refused call throws its identifier as the exception text and logs it as an ERROR event under
// the object's log component: "incorrectArguments" for anything but one text,
// "unknownStationSeedId" (field "id") for a key or seed the catalogue lacks.
// Thread: the renderer thread (TID_RENDERER).

#include <boost/signals2/connection.hpp>

#include <vector>

#include <QString>

#include "binding/NativeJSObject.h"
#include "stations/StationsData.h"

namespace Vorlyn {
namespace Stations {

class Data;

class StationListJS : public JS::NativeJSObject {
protected:
    StationListJS(CefRefPtr<CefV8Context> context, Data* catalogue, const char* component);
    ~StationListJS() override;

    // Makes "data" with an empty "list" on the new script object; the subclass then registers its
    // functions and shows its list.
    void makeDataValue(CefRefPtr<CefV8Value> object);
    // Sets "data"."list" to the first `maxCount` of `stationKeys`; nothing while the context is not
    // valid.
    void showList(const std::vector<StringImpl>& stationKeys, size_t maxCount);
    // The one text argument; false, with the refusal reported, for anything else.
    bool textArgument(const CefV8ValueList& arguments, CefString& exception, StringImpl& value);
    // True when the catalogue has the station; otherwise reports "unknownStationSeedId" for `id`.
    bool knownStation(const StringImpl& stationKey, CefString& exception);
    void refuseUnknown(const StringImpl& id, CefString& exception);

    boost::signals2::scoped_connection m_ownerConnection;
    CefRefPtr<CefV8Value> m_dataValue;
    CefRefPtr<CefV8Context> m_context;
    Data* m_catalogue;

private:
    const QString m_component;
};

}  // namespace Stations
}  // namespace Vorlyn
