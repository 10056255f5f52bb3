/*
 * Shows the page the station catalogue as script objects and carries out its category, filter,
 * sort and lookup calls. The current category's keys go into m_currentStationIds, are put in
 * order, and are filtered by publishStations while it builds the list from the context's
 * ready-made script values. Category, sort and filter are remembered between calls, so a catalogue
 * change rebuilds the same view. initV8Objects has to run before the other methods, since they
 * write to the objects it makes. The state text starts as "loading" and stays "loaded" once
 * reached.
 */
#include "stations/StationsJSObject.h"

#include <algorithm>
#include <locale>
#include <random>
#include <utility>

#include "Util/src/LogStream.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "ipc/TranslationParser.h"
#include "binding/V8ContextScope.h"
#include "stations/Data.h"
#include "stations/StationsApiObject.h"

namespace Vorlyn {
namespace Stations {

namespace {

const wchar_t kAllStations[] = L"allStations";
const wchar_t kAtoZ[] = L"A-Z";
const size_t kPopularStations = 20;
const size_t kRandomCandidates = 50;

// The sort names and the string ids of their texts, in the order texts are matched.
const std::pair<const wchar_t*, const char*> kSorts[] = {
    {L"A-Z", "tonvik_vorlyn_native_AtoZ_Station_Sort"},
    {L"Popularity", "tonvik_vorlyn_native_Popularity_Station_Sort"},
    {L"Most Recent", "tonvik_vorlyn_native_Most_Recent_Station_Sort"},
};

// The text depends on the customer's marketplace, so it is looked up at each use and not kept.
std::wstring translated(const char* stringId) {
    return TranslationParser::translateToWString(QString::fromLatin1(stringId), CustomerInfo::instance().getMarketplaceId());
}

CefRefPtr<CefV8Value> text(const std::wstring& value) { return CefV8Value::CreateString(CefString(value)); }

CefRefPtr<CefV8Value> objectWithList() {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    object->SetValue("list", CefV8Value::CreateArray(0), V8_PROPERTY_ATTRIBUTE_NONE);
    return object;
}

// A refusing function still returns true, which tells CEF that the call was handled; the exception
// text set here is what makes the script throw.
void refuse(CefString& exception, const char* identifier) {
    VORLYN_LOG(Logging::Error, "StationsJS").setEventName(QString::fromLatin1(identifier));
    exception = identifier;
}

bool isOneText(const CefV8ValueList& arguments) { return arguments.size() == 1 && arguments[0]->IsString(); }

// Whether `title` holds `filter`, each character compared in upper case.
bool titleHolds(const std::wstring& title, const std::wstring& filter) {
    // A default std::locale copies the global one, so upper-casing follows the process's setting.
    const std::locale locale;
    const auto upper = [&locale](wchar_t a, wchar_t b) { return std::toupper(a, locale) == std::toupper(b, locale); };
    // With the filter "ROCK" and the title "Soft rock hits" the search stops at index 5, so the
    // title is kept.
    return std::search(title.begin(), title.end(), filter.begin(), filter.end(), upper) != title.end();
}

}  // namespace

// Before the translations are ready the plain name is shown. sortNameFromDisplayText passes text
// through under the same condition, so a shown sort can be handed back.
CefString sortDisplayText(const CefString& name) {
    if (!Internationalization::instance().initialized())
        return name;
    for (const auto& sort : kSorts)
        if (name == sort.first)
            return translated(sort.second);
    return name;
}

CefString sortNameFromDisplayText(const CefString& displayText) {
    if (!Internationalization::instance().initialized())
        return displayText;
    for (const auto& sort : kSorts)
        if (displayText == translated(sort.second))
            return sort.first;
    // A plain name such as "A-Z" matches no differing translation and comes through unchanged, so
    // setSortingState can be given names and shown texts alike.
    return displayText;
}

JSObject::JSObject(CefRefPtr<CefV8Context> context, ApiObject* owner, Data* catalogue)
    : m_owner(owner), m_catalogue(catalogue), m_context(context) {
    m_dataConnection = owner->connect([this] { onDataChanged(); });
}

JSObject::~JSObject() { VORLYN_LOG(Logging::Trace, "StationsJS") << "Stations page object destroyed"; }

void JSObject::registerFunctions(CefRefPtr<CefV8Value> object) {
    // Makes the objects that the next lines hang on the page. They are later changed in place, so
    // the page sees updates through the references it already has.
    initV8Objects();
    object->SetValue("categories", m_categoriesValue, V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("stations", m_stationsValue, V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("popularWithNuvex", m_popularValue, V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("state", m_stateValue, V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("sortingState", m_sortingStateValue, V8_PROPERTY_ATTRIBUTE_NONE);
    registerFunction("changeCategory", new FunctionFunctorImpl<JSObject>(this, &JSObject::changeCategory));
    registerFunction("filterStationsByTitle", new FunctionFunctorImpl<JSObject>(this, &JSObject::filterStationsByTitle));
    registerFunction("sortStations", new FunctionFunctorImpl<JSObject>(this, &JSObject::sortStations));
    registerFunction("getRandomStation", new FunctionFunctorImpl<JSObject>(this, &JSObject::getRandomStation));
    registerFunction("hasArtistStation", new FunctionFunctorImpl<JSObject>(this, &JSObject::hasArtistStation));
}

void JSObject::initV8Objects() {
    m_categoriesValue = CefV8Value::CreateObject(nullptr);
    // The setters write onto the script objects, so each object is created before its setter runs.
    setCurrentCategoryId(kAllStations);
    m_categoriesValue->SetValue("list", CefV8Value::CreateArray(0), V8_PROPERTY_ATTRIBUTE_NONE);
    m_stationsValue = objectWithList();
    setCurrentFilter(m_currentFilter);
    m_popularValue = objectWithList();
    m_stateValue = CefV8Value::CreateObject(nullptr);
    m_stateValue->SetValue("state", text(L"loading"), V8_PROPERTY_ATTRIBUTE_NONE);
    m_sortingStateValue = CefV8Value::CreateObject(nullptr);
    // Without a catalogue the current category has no sort of its own, so "Popularity" is just the
    // text shown; updateCurrentStations sets the sort from the real category later.
    setSortingState(L"Popularity");
    setPossibleSorts(L"Popularity");
    // A page opened after the catalogue came is filled at once and is "loaded" from the start;
    // otherwise it waits for onDataChanged.
    if (!updateFromData())
        setState(L"loading");
}

bool JSObject::updateFromData() {
    if (!m_context->IsValid())
        return false;
    // CEF needs an entered context to make arrays and objects, and a catalogue signal can arrive
    // with none entered.
    JS::V8ContextScope scope(m_context);
    if (m_catalogue->getStations().empty())
        return false;
    updateCurrentStations();
    updateSections();
    updatePopularWithNuvex();
    // Set after the lists, so a page that finds "loaded" also finds them filled.
    setState(L"loaded");
    return true;
}

// An update that brings no stations gives "load_error", which setState ignores on a page that is
// already "loaded".
void JSObject::onDataChanged() {
    if (!updateFromData())
        setState(L"load_error");
}

void JSObject::setState(const std::wstring& state) {
    if (!m_context->IsValid())
        return;
    JS::V8ContextScope scope(m_context);
    // "loaded" is final: a page that has its stations keeps them.
    if (currentState() == "loaded")
        return;
    VORLYN_LOG(Logging::Info, "StationsJS") << "Set stations state to: " << QString::fromStdWString(state);
    m_stateValue->SetValue("state", text(state), V8_PROPERTY_ATTRIBUTE_NONE);
}

CefString JSObject::currentState() {
    CefRefPtr<CefV8Value> state = m_stateValue ? m_stateValue->GetValue("state") : nullptr;
    return state ? state->GetStringValue() : CefString();
}

// Takes a category id and an optional flag that clears the filter. With three or more arguments
// the flag is neither checked nor read, and the filter stays.
bool JSObject::changeCategory(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (arguments.empty() || !arguments[0]->IsString() || (arguments.size() == 2 && !arguments[1]->IsBool())) {
        refuse(exception, "incorrectChangeCategoryArguments");
        retval = CefV8Value::CreateBool(false);
        return true;
    }
    const bool resetFilter = arguments.size() == 2 && arguments[1]->GetBoolValue();
    changeCategoryOfStationsData(arguments[0]->GetStringValue(), resetFilter, exception);
    return true;
}

void JSObject::changeCategoryOfStationsData(const CefString& categoryId, bool resetFilter, CefString& exception) {
    const Category& category = m_catalogue->getCategory(categoryId.ToWString());
    // getCategory answers an unknown id with an empty category; the parse refuses service
    // categories without an id, so the two cannot be confused.
    if (category.categoryId.empty()) {
        VORLYN_LOG(Logging::Error, "StationsJS")
            .setEventName(QStringLiteral("invalidCategory"))
            .addMetadata(QStringLiteral("categoryId"), QString::fromStdWString(categoryId.ToWString()));
        exception = "invalidCategory";
        return;
    }
    // A known category without stations is logged but throws nothing, and the category, sort and
    // filter on show stay as they were.
    if (category.stationMapIds.empty()) {
        VORLYN_LOG(Logging::Error, "StationsJS")
            .setEventName(QStringLiteral("cannotChangeCategory"))
            .addMetadata(QStringLiteral("categoryId"), QString::fromStdWString(categoryId.ToWString()));
        return;
    }
    if (resetFilter)
        setCurrentFilter(CefString());
    // Comes before the sort calls, which read the current category through this id.
    setCurrentCategoryId(categoryId);
    setPossibleSorts(category.sortType);
    // "A-Z" survives the change of category. Going from "Popularity" to a category sorted "Most
    // Recent", m_currentSort becomes "Most Recent" here, and updateCurrentStations then corrects
    // the text shown.
    setSortingState(m_currentSort);
    updateCurrentStations();
}

bool JSObject::filterStationsByTitle(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                     CefString& exception) {
    retval = CefV8Value::CreateNull();
    if (!isOneText(arguments)) {
        refuse(exception, "incorrectChangeCategoryArguments");
        return true;
    }
    setCurrentFilter(arguments[0]->GetStringValue());
    // Starts again from the category's full list, so a shorter filter brings back stations that a
    // longer one hid, and an empty text shows the whole list.
    updateCurrentStations();
    return true;
}

bool JSObject::sortStations(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&, CefString& exception) {
    if (!isOneText(arguments)) {
        refuse(exception, "incorrectChangeCategoryArguments");
        return true;
    }
    // The text shown is the one asked for, also when a sort other than "A-Z" falls back to the
    // category's own order.
    setSortingState(arguments[0]->GetStringValue());
    // Starting from the category's own order is what undoes an earlier "A-Z" sort.
    m_currentStationIds = currentCategory().stationMapIds;
    if (m_currentSort == kAtoZ)
        sortByTitle();
    // Publishes directly, because updateCurrentStations would go through applySort and replace the
    // text just shown with the category's own sort.
    publishStations(m_currentFilter.ToWString());
    return true;
}

bool JSObject::getRandomStation(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    const V8Data::ValueMap& values = m_catalogue->getV8Data().getStationValues(m_context);
    if (values.empty()) {
        refuse(exception, "noStations");
        retval = CefV8Value::CreateBool(false);
        return true;
    }
    const std::vector<StringImpl>& keys = m_catalogue->getAllStationIds();
    // The draw is limited to the first 50 keys; with 30 keys the index runs from 0 to 29.
    const size_t candidates = std::min(keys.size(), kRandomCandidates);
    // Guards the remainder below against division by zero; the script gets no station and no
    // exception.
    if (candidates == 0)
        return true;
    std::mt19937 generator(static_cast<std::mt19937::result_type>(m_owner->environment().secondsSinceEpoch()));
    const auto chosen = values.find(keys[generator() % candidates]);
    if (chosen != values.end())
        retval = chosen->second;
    return true;
}

// Answers with the station's script value, not a boolean, and with undefined when no artist
// station has the seed. Missing stations are reported before the arguments are checked, so a wrong
// call on an empty catalogue throws "noStations".
bool JSObject::hasArtistStation(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    retval = CefV8Value::CreateUndefined();
    const V8Data::ValueMap& values = m_catalogue->getV8Data().getStationValues(m_context);
    if (values.empty()) {
        refuse(exception, "noStations");
        return true;
    }
    if (!isOneText(arguments)) {
        refuse(exception, "incorrectArguments");
        return true;
    }
    const std::wstring seedId = arguments[0]->GetStringValue().ToWString();
    for (const auto& station : m_catalogue->getStations()) {
        if (station.second.seed.type != L"ARTIST" || station.second.seed.seedId != seedId)
            continue;
        const auto value = values.find(station.first);
        // A match without a script value does not end the search; a later station with the same
        // seed can still answer.
        if (value != values.end()) {
            retval = value->second;
            break;
        }
    }
    return true;
}

// Looked up at each use, so no reference is kept across a change of catalogue.
const Category& JSObject::currentCategory() const { return m_catalogue->getCategory(m_currentCategoryId.ToWString()); }

void JSObject::setCurrentCategoryId(const CefString& categoryId) {
    m_currentCategoryId = categoryId;
    m_categoriesValue->SetValue("currentCategoryId", CefV8Value::CreateString(categoryId), V8_PROPERTY_ATTRIBUTE_NONE);
}

void JSObject::setCurrentFilter(const CefString& filter) {
    m_currentFilter = filter;
    m_stationsValue->SetValue("currentFilter", CefV8Value::CreateString(filter), V8_PROPERTY_ATTRIBUTE_NONE);
}

void JSObject::setSortingState(const CefString& sort) {
    // Worked out before m_currentSort is written, because callers pass m_currentSort itself as
    // `sort`.
    const CefString name = sortNameFromDisplayText(sort);
    // Holds the order applied, which can differ from the text shown: "Most Recent" asked for in a
    // "Popularity" category gives "Popularity" here while the page reads "Most Recent".
    m_currentSort = name == kAtoZ ? CefString(kAtoZ) : CefString(currentCategory().sortType.str());
    m_sortingStateValue->SetValue("sortingState", CefV8Value::CreateString(sortDisplayText(name)),
                                  V8_PROPERTY_ATTRIBUTE_NONE);
}

void JSObject::setPossibleSorts(const CefString& sort) {
    // Offers two choices, "A-Z" and the given sort, in a new array that replaces the former one.
    m_possibleSortsValue = CefV8Value::CreateArray(2);
    m_possibleSortsValue->SetValue(0, CefV8Value::CreateString(sortDisplayText(kAtoZ)));
    m_possibleSortsValue->SetValue(1, CefV8Value::CreateString(sortDisplayText(sort)));
    m_sortingStateValue->SetValue("possibleSorts", m_possibleSortsValue, V8_PROPERTY_ATTRIBUTE_NONE);
}

void JSObject::updateCurrentStations() {
    m_currentStationIds = currentCategory().stationMapIds;
    applySort(m_currentSort);
    publishStations(m_currentFilter.ToWString());
}

void JSObject::applySort(const CefString& sort) {
    // `sort` can refer to m_currentSort, which setSortingState rewrites, so the choice is made
    // first and the other branch no longer reads it.
    if (sort == kAtoZ) {
        setSortingState(sort);
        sortByTitle();
        return;
    }
    setSortingState(currentCategory().sortType.str());
    m_currentStationIds = currentCategory().stationMapIds;
}

void JSObject::sortByTitle() {
    const std::map<StringImpl, Station>& stations = m_catalogue->getStations();
    // Points at titles and keys inside the catalogue's map, not at m_currentStationIds, so that
    // vector can be replaced at the end. Keys the catalogue lacks drop out.
    std::vector<std::pair<const StringImpl*, const StringImpl*>> titled;
    for (const StringImpl& key : m_currentStationIds) {
        const auto station = stations.find(key);
        if (station != stations.end())
            titled.emplace_back(&station->second.stationTitle, &station->first);
    }
    // Stations with equal titles keep the category's order. Titles compare by code unit, so
    // "Zebra" comes before "abba".
    std::stable_sort(titled.begin(), titled.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::vector<StringImpl> sorted;
    sorted.reserve(titled.size());
    for (const auto& entry : titled)
        sorted.push_back(*entry.second);
    m_currentStationIds = std::move(sorted);
}

// Needs an entered context: updateFromData opens a scope, and calls from the page arrive inside
// one.
void JSObject::publishStations(const std::wstring& filter) {
    const V8Data::ValueMap& values = m_catalogue->getV8Data().getStationValues(m_context);
    const std::map<StringImpl, Station>& stations = m_catalogue->getStations();
    CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(0);
    int index = 0;
    for (const StringImpl& key : m_currentStationIds) {
        if (!filter.empty()) {
            const auto station = stations.find(key);
            // Under a filter a key without a station is left out; without a filter it keeps its
            // place and shows as undefined.
            if (station == stations.end() || !titleHolds(station->second.stationTitle, filter))
                continue;
        }
        const auto value = values.find(key);
        // The index advances just for stations kept, so the filtered list has no holes.
        list->SetValue(index++, value == values.end() ? CefV8Value::CreateUndefined() : value->second);
    }
    m_stationsValue->SetValue("list", list, V8_PROPERTY_ATTRIBUTE_NONE);
}

void JSObject::updateSections() {
    const std::vector<Section>& sections = m_catalogue->getSections();
    if (sections.empty())
        return;
    CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(static_cast<int>(sections.size()));
    for (size_t i = 0; i < sections.size(); ++i)
        list->SetValue(static_cast<int>(i), makeSectionCategory(sections[i]));
    m_categoriesValue->SetValue("list", list, V8_PROPERTY_ATTRIBUTE_NONE);
}

CefRefPtr<CefV8Value> JSObject::makeSectionCategory(const Section& section) {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    // An unusable section becomes an empty object and is not dropped, so the sections after it
    // keep their positions.
    if (section.sectionTitle.empty() || section.categoryMapIds.empty()) {
        VORLYN_LOG(Logging::Error, "StationsJS").setEventName(QStringLiteral("invalid Section"));
        return object;
    }
    const V8Data::ValueMap& values = m_catalogue->getV8Data().getCategoryValues(m_context);
    CefRefPtr<CefV8Value> categories = CefV8Value::CreateArray(static_cast<int>(section.categoryMapIds.size()));
    for (size_t i = 0; i < section.categoryMapIds.size(); ++i) {
        const auto value = values.find(section.categoryMapIds[i]);
        // A category id without a script value stays as undefined, which keeps the list as long as
        // the section's own.
        categories->SetValue(static_cast<int>(i), value == values.end() ? CefV8Value::CreateUndefined() : value->second);
    }
    object->SetValue("sectionTitle", text(section.sectionTitle), V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("sectionCategories", categories, V8_PROPERTY_ATTRIBUTE_NONE);
    return object;
}

void JSObject::updatePopularWithNuvex() {
    if (!m_catalogue->hasCategory(kAllStations)) {
        VORLYN_LOG(Logging::Error, "StationsJS").setEventName(QStringLiteral("Unable to get the allStations list"));
        return;
    }
    // Takes at most the first 20 keys in their given order. Without a result the list shown before
    // stays.
    CefRefPtr<CefV8Value> list =
        m_catalogue->getV8Data().makeStationArray(m_catalogue->getAllStationIds(), m_context, kPopularStations);
    if (list)
        m_popularValue->SetValue("list", list, V8_PROPERTY_ATTRIBUTE_NONE);
}

}  // namespace Stations
}  // namespace Vorlyn
