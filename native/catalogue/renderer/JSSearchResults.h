#pragma once
// The wrapper of the search results page ("Nuvex_SearchResults") for one keyword: the page of
// sections with "keyword", set when it is made and from the model's updates.
// Log component "Nuvex_JSSearchResults".
// Thread: the renderer thread (TID_RENDERER).

#include "catalogue/renderer/JSSectionPage.h"
#include "catalogue/ObjectMessageInterfaces.h"

namespace Vorlyn {
namespace Nuvex {

class JSSearchResults : public JSSectionPage<SearchResultsMessageInterface> {
public:
    JSSearchResults(const CefString& keyword, CefRefPtr<CefDictionaryValue> descriptor,
                    CefRefPtr<CefV8Context> context, CatalogProxyInterface* proxyInterface);
    ~JSSearchResults() override;

    // The keyword it was made for.
    virtual const CefString& keyword() { return m_keyword; }

private:
    CefString m_keyword;
};

}  // namespace Nuvex
}  // namespace Vorlyn
