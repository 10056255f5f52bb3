/*
 * Keeps, for each script context added, one script object per station and category of the model,
 * so that the arrays built for a page share objects instead of copying them. addContext fills an
 * entry, refresh rebuilds the entries from the model and removeContext drops one; readers go
 * through entryOf, which gives an entry only to the very context it was made for. Objects handed
 * out before a refresh are not updated by it, so arrays have to be built again afterwards.
 */
#include "stations/V8Data.h"

#include <algorithm>

#include "Util/src/LogStream.h"
#include "binding/V8ContextScope.h"
#include "stations/Data.h"

namespace Vorlyn {
namespace Stations {

namespace {

CefRefPtr<CefV8Value> text(const StringImpl& value) { return CefV8Value::CreateString(CefString(value.str())); }

void setText(CefRefPtr<CefV8Value> object, const char* name, const StringImpl& value) {
    object->SetValue(name, text(value), V8_PROPERTY_ATTRIBUTE_NONE);
}

// Needs an entered context, which fillEntry provides.
CefRefPtr<CefV8Value> stationValue(const StringImpl& key, const Station& station) {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    setText(object, "stationId", key);
    setText(object, "stationTitle", station.stationTitle);
    setText(object, "stationSubTitle", station.stationSubTitle);
    setText(object, "stationImageUrl", station.stationImageUrl);
    CefRefPtr<CefV8Value> seed = CefV8Value::CreateObject(nullptr);
    setText(seed, "type", station.seed.type);
    setText(seed, "seedId", station.seed.seedId);
    object->SetValue("seed", seed, V8_PROPERTY_ATTRIBUTE_NONE);
    return object;
}

CefRefPtr<CefV8Value> categoryValue(const StringImpl& id, const Category& category) {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    setText(object, "title", category.title);
    setText(object, "categoryId", id);
    return object;
}

}  // namespace

V8Data::V8Data(const Data* model) : m_model(model) {}

// Gives 0 for a null context or one without a frame. Such contexts share a key, so lookups also
// compare with IsSame.
int64_t V8Data::frameIdOf(CefRefPtr<CefV8Context> context) {
    CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
    return frame ? frame->GetIdentifier() : 0;
}

void V8Data::addContext(CefRefPtr<CefV8Context> context) {
    if (!context)
        return;
    const auto found = m_entries.find(frameIdOf(context));
    // Adding the same context again keeps its entry; a different context with the same frame id
    // replaces the old one.
    if (found != m_entries.end() && found->second.context->IsSame(context))
        return;
    ContextEntry entry;
    entry.context = context;
    fillEntry(entry);
    m_entries[frameIdOf(context)] = std::move(entry);
}

void V8Data::removeContext(CefRefPtr<CefV8Context> context) {
    if (!context)
        return;
    // Looked for by identity: a context on its way out may no longer name its frame.
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->second.context->IsSame(context)) {
            // The return must follow at once, as the erased iterator can't be advanced.
            m_entries.erase(entry);
            return;
        }
    }
}

void V8Data::refresh() {
    for (auto& entry : m_entries)
        fillEntry(entry.second);
}

void V8Data::fillEntry(ContextEntry& entry) const {
    // Cleared before the validity check, so a released context ends up with empty maps instead of
    // values from an older catalogue.
    entry.stationValues.clear();
    entry.categoryValues.clear();
    // A released context takes no new values; its entry stays until its release is told.
    if (!entry.context->IsValid())
        return;
    JS::V8ContextScope scope(entry.context);
    // The end hint only affects speed: it pays off when the model's keys come in the map's order,
    // and the result is the same otherwise.
    for (const auto& station : m_model->getStations())
        entry.stationValues.emplace_hint(entry.stationValues.end(), station.first,
                                         stationValue(station.first, station.second));
    for (const auto& category : m_model->getCategories())
        entry.categoryValues.emplace_hint(entry.categoryValues.end(), category.first,
                                          categoryValue(category.first, category.second));
}

// Null, released and unknown contexts, and those whose frame id now belongs to another context,
// all give nullptr and an error event. The pointer leads into m_entries, so it must not be kept
// past a removal.
const V8Data::ContextEntry* V8Data::entryOf(CefRefPtr<CefV8Context> context) const {
    if (context && context->IsValid()) {
        const auto found = m_entries.find(frameIdOf(context));
        if (found != m_entries.end() && found->second.context->IsSame(context))
            return &found->second;
    }
    VORLYN_LOG(Logging::Error, "StationsV8Data").setEventName(QStringLiteral("invalidContext"));
    return nullptr;
}

// A negative answer also logs the error event, since the check goes through entryOf.
bool V8Data::validContext(CefRefPtr<CefV8Context> context) const { return entryOf(context) != nullptr; }

const V8Data::ValueMap& V8Data::getStationValues(CefRefPtr<CefV8Context> context) const {
    // Static, so that the returned reference stays valid after the call.
    static const ValueMap none;
    const ContextEntry* entry = entryOf(context);
    return entry ? entry->stationValues : none;
}

const V8Data::ValueMap& V8Data::getCategoryValues(CefRefPtr<CefV8Context> context) const {
    static const ValueMap none;
    const ContextEntry* entry = entryOf(context);
    return entry ? entry->categoryValues : none;
}

// Returns null, not an empty array, when entryOf refuses the context, so callers must tell the two
// apart.
CefRefPtr<CefV8Value> V8Data::makeStationArray(const std::vector<StringImpl>& stationKeys,
                                               CefRefPtr<CefV8Context> context, size_t maxCount) const {
    const ContextEntry* entry = entryOf(context);
    if (!entry)
        return nullptr;
    JS::V8ContextScope scope(context);
    // With maxCount 20, 35 keys give 20 elements and 7 keys give 7.
    const size_t count = std::min(maxCount, stationKeys.size());
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
        const auto found = entry->stationValues.find(stationKeys[i]);
        // A key without a station becomes undefined in its place, so element i still matches
        // stationKeys[i].
        array->SetValue(static_cast<int>(i),
                        found == entry->stationValues.end() ? CefV8Value::CreateUndefined() : found->second);
    }
    return array;
}

CefRefPtr<CefV8Value> V8Data::makeStationArray(const std::vector<StringImpl>& stationKeys,
                                               CefRefPtr<CefV8Context> context) const {
    return makeStationArray(stationKeys, context, stationKeys.size());
}

}  // namespace Stations
}  // namespace Vorlyn
