#pragma once
// The wrapper of the search results page ("Nuvex_SearchResults") for one keyword: "sections" (an
// array, empty at first) and "keyword", and from the model's updates "currentCategory",
// "categories", "title", "state" and "keyword". Section wrappers are made as the model announces
// its sections.
// Log component "Nuvex_JSSearchResults".
// Thread: the renderer thread (TID_RENDERER).

#include <string>

#include "catalogue/BaseJSObject.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "catalogue/PageSections.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogProxyInterface;

class JSSearchResults : public BaseJSObject, public SearchResultsMessageInterface {
public:
    JSSearchResults(const CefString& keyword, CefRefPtr<CefDictionaryValue> descriptor,
                    CefRefPtr<CefV8Context> context, CatalogProxyInterface* proxyInterface);
    ~JSSearchResults() override;

    const CefString& getId() override { return objectId; }
    void refresh() override { sendRefresh(); }
    // The keyword it was made for.
    virtual const CefString& keyword() { return searchKeyword; }

    void onUpdateObject(const std::string& json) override;
    void onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType) override;
    void onRemoveSection(int32_t index, const std::string& sectionId) override;

private:
    CefString objectId;
    CefString searchKeyword;
    CatalogProxyInterface* proxyInterface;
    PageSections sections;
};

}  // namespace Nuvex
}  // namespace Vorlyn
