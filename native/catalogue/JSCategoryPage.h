#pragma once
// The wrapper of a landing page ("Nuvex_Popular", "Nuvex_NewToNuvex", "Nuvex_Recommended",
// "Nuvex_PlaylistLanding"): "sections" (an array, empty at first), and from the model's updates
// "currentCategory", "categories", "title" and "state". Section wrappers are made as the model
// announces its sections.
// Log component "Nuvex_JSCategoryPage".
// Thread: the renderer thread (TID_RENDERER).

#include <string>

#include "catalogue/BaseJSObject.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "catalogue/PageSections.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogProxyInterface;

class JSCategoryPage : public BaseJSObject, public CategoryPageMessageInterface {
public:
    JSCategoryPage(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                   CatalogProxyInterface* proxyInterface);
    ~JSCategoryPage() override;

    const CefString& getId() override { return objectId; }
    void refresh() override { sendRefresh(); }
    // Asks the model to show the category.
    virtual void changeCategory(const std::string& category) { sendChangePageCategory(category); }

    void onUpdateObject(const std::string& json) override;
    void onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType) override;
    void onRemoveSection(int32_t index, const std::string& sectionId) override;

private:
    CatalogProxyInterface* proxyInterface;
    PageSections sections;
    CefString objectId;
};

}  // namespace Nuvex
}  // namespace Vorlyn
