#pragma once
// The wrapper of a landing page ("Nuvex_Popular", "Nuvex_NewToNuvex", "Nuvex_Recommended",
// "Nuvex_PlaylistLanding"): the page of sections with nothing of its own.
// Log component "Nuvex_JSCategoryPage".
// Thread: the renderer thread (TID_RENDERER).

#include <string>

#include "catalogue/renderer/JSSectionPage.h"
#include "catalogue/ObjectMessageInterfaces.h"

namespace Vorlyn {
namespace Nuvex {

class JSCategoryPage : public JSSectionPage<CategoryPageMessageInterface> {
public:
    JSCategoryPage(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                   CatalogProxyInterface* proxyInterface);
    ~JSCategoryPage() override;

    // Asks the model to show the category.
    virtual void changeCategory(const std::string& category) { sendChangePageCategory(category); }
};

}  // namespace Nuvex
}  // namespace Vorlyn
