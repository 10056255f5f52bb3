#pragma once
// The wrapper of the browse data page ("Nuvex_BrowseData"): "results" (an array, empty at first,
// filled page by page as the model adds results and made anew when it clears them) and "state"
// ("loading" at first), and from the model's updates "currentCategory", "categories",
// "subTitle", "title", "state", "keyword", "itemType", "browseType", "count" and "offset".
// An update that is not a JSON object is logged ("noJsonObjectinUpdate") and changes nothing.
// Log component "Nuvex_BrowseData".
// Thread: the renderer thread (TID_RENDERER).

#include <string>

#include "catalogue/renderer/BaseJSObject.h"
#include "catalogue/ObjectMessageInterfaces.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogProxyInterface;

class JSBrowseData : public BaseJSObject, public BrowseDataMessageInterface {
public:
    JSBrowseData(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                 CatalogProxyInterface* proxyInterface);
    ~JSBrowseData() override;

    const CefString& getId() override { return m_objectId; }
    void refresh() override { sendRefresh(); }
    void changeCategory(const std::string& category) { sendChangePageCategory(category); }
    void requestMoreData(int32_t numItems) { sendRequestMoreData(numItems); }

    void onUpdateObject(const std::string& json) override;
    // The elements of the JSON array `data` at startIndex, startIndex + 1, ...; then "results" is
    // set again so that its observers see the change. Anything but an array changes nothing.
    void onAddResults(int32_t startIndex, const std::string& data) override;
    void onClearResults() override;

private:
    CefString m_objectId;
    CefRefPtr<CefV8Value> m_resultsArray;
};

}  // namespace Nuvex
}  // namespace Vorlyn
