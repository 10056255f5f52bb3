#pragma once
// The catalogue's stations and categories as script values, made once per catalogue change for
// every script context that shows the stations module, and handed out by the page objects. A
// context's values are kept from the making of its page object until that context is released;
// a page's new context of the same frame takes the frame's entry over. Values handed out earlier
// stay valid script objects but no longer follow the model.
// A station object has "stationId", "stationTitle", "stationSubTitle", "stationImageUrl" and
// "seed" ({"type", "seedId"}); a category object "title" and "categoryId".
// Log component "StationsV8Data".
// Thread: the renderer thread (TID_RENDERER); every value is made inside its context.

#include <cstdint>
#include <map>
#include <vector>

#include "platform/cef/cef_v8.h"
#include "stations/StationsData.h"

namespace Vorlyn {
namespace Stations {

class Data;

class V8Data {
public:
    typedef std::map<StringImpl, CefRefPtr<CefV8Value>> ValueMap;

    explicit V8Data(const Data* model);
    V8Data(const V8Data&) = delete;
    V8Data& operator=(const V8Data&) = delete;

    // Makes the values of `context` unless its frame's entry already holds this very context; an
    // entry of another context of the frame (valid or not) is replaced.
    void addContext(CefRefPtr<CefV8Context> context);
    // Drops the frame's entry when it holds this very context: a release of a page's old context
    // after its new one was bound leaves the new one's values alone.
    void removeContext(CefRefPtr<CefV8Context> context);
    // Makes the values of every kept context again, from the model as it is now.
    void refresh();

    // True when `context` is valid and has values; otherwise logs "invalidContext".
    bool validContext(CefRefPtr<CefV8Context> context) const;
    // The values of `context` by station key or category identifier; an empty map (shared) when
    // validContext fails.
    const ValueMap& getStationValues(CefRefPtr<CefV8Context> context) const;
    const ValueMap& getCategoryValues(CefRefPtr<CefV8Context> context) const;
    // An array of the first `maxCount` keys' station objects, undefined for a key without one;
    // null when validContext fails.
    CefRefPtr<CefV8Value> makeStationArray(const std::vector<StringImpl>& stationKeys, CefRefPtr<CefV8Context> context,
                                           size_t maxCount) const;
    CefRefPtr<CefV8Value> makeStationArray(const std::vector<StringImpl>& stationKeys,
                                           CefRefPtr<CefV8Context> context) const;

private:
    struct ContextEntry {
        CefRefPtr<CefV8Context> context;
        ValueMap stationValues;
        ValueMap categoryValues;
    };

    static int64_t frameIdOf(CefRefPtr<CefV8Context> context);
    const ContextEntry* entryOf(CefRefPtr<CefV8Context> context) const;
    void fillEntry(ContextEntry& entry) const;

    std::map<int64_t, ContextEntry> m_entries;  // by the identifier of the context's frame
    const Data* m_model;
};

}  // namespace Stations
}  // namespace Vorlyn
