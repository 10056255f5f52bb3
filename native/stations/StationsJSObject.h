#pragma once
// The page object of the stations module in one script context: the catalogue's sections with
// their categories ("categories"), the stations of the current category sorted and filtered
// ("stations"), the first 20 stations of "allStations" ("popularWithNuvex"), a load state
// ("state": "loading", "loaded" for good once stations arrived, or "load_error") and the sort in
// force with the two the page may choose ("sortingState"), and the functions "changeCategory",
// "filterStationsByTitle", "sortStations", "getRandomStation" and "hasArtistStation". It rewrites
// those values in place whenever the module's catalogue changes; the page reads them. Station and
// category objects are the catalogue's shared script values of the context (V8Data).
// A refused call throws its identifier as the exception text and logs it as an ERROR event.
// Log component "StationsJS".
// Thread: the renderer thread (TID_RENDERER).

#include <boost/signals2/connection.hpp>

#include <string>
#include <vector>

#include "binding/NativeJSObject.h"
#include "stations/StationsData.h"

namespace Vorlyn {
namespace Stations {

class ApiObject;
class Data;

// The page's text of a sort name ("A-Z", "Popularity", "Most Recent"), translated for the
// customer's marketplace once the locale is chosen; any other name as it is.
CefString sortDisplayText(const CefString& name);
// The sort name of a text the page shows (or of a sort name); any other text as it is.
CefString sortNameFromDisplayText(const CefString& text);

class JSObject : public JS::NativeJSObject {
public:
    JSObject(CefRefPtr<CefV8Context> context, ApiObject* owner, Data* catalogue);
    ~JSObject() override;

    // (category id[, reset filter]): shows the category's stations; the filter is cleared first
    // when asked and the category is taken.
    bool changeCategory(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // (text): keeps the stations whose title holds the text, case ignored; "" shows them all.
    bool filterStationsByTitle(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // (display text of a sort): "A-Z" orders by title; any other keeps the category's order.
    bool sortStations(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // One of the first 50 stations of "allStations", the same one within a second; undefined when
    // "allStations" lists none.
    bool getRandomStation(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // (seed id): the first artist station of that seed, or undefined.
    bool hasArtistStation(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

private:
    void initV8Objects();
    bool updateFromData();
    void onDataChanged();
    void setState(const std::wstring& state);
    CefString currentState();
    // Takes the category unless it is unknown ("invalidCategory", raised) or lists no station
    // ("cannotChangeCategory", logged only); `resetFilter` clears the filter once it is taken.
    void changeCategoryOfStationsData(const CefString& categoryId, bool resetFilter, CefString& exception);
    const Category& currentCategory() const;
    void setCurrentCategoryId(const CefString& categoryId);
    void setCurrentFilter(const CefString& filter);
    void setSortingState(const CefString& sort);
    void setPossibleSorts(const CefString& sort);
    void updateCurrentStations();
    void sortByTitle();
    void updateSections();
    void updatePopularWithNuvex();
    void applySort(const CefString& sort);
    void publishStations(const std::wstring& filter);
    CefRefPtr<CefV8Value> makeSectionCategory(const Section& section);

    ApiObject* m_owner;
    Data* m_catalogue;
    boost::signals2::scoped_connection m_dataConnection;
    CefRefPtr<CefV8Value> m_categoriesValue;
    CefRefPtr<CefV8Value> m_stationsValue;
    CefRefPtr<CefV8Value> m_popularValue;
    CefRefPtr<CefV8Value> m_stateValue;
    CefRefPtr<CefV8Value> m_sortingStateValue;
    CefRefPtr<CefV8Value> m_possibleSortsValue;
    CefString m_currentCategoryId;
    std::vector<StringImpl> m_currentStationIds;
    CefString m_currentFilter;
    CefString m_currentSort;
    CefRefPtr<CefV8Context> m_context;
};

}  // namespace Stations
}  // namespace Vorlyn
