#pragma once
// What the page holds of an album, playlist or artist: one script object on which the item's
// wrapper (JSCatalogObject) shows the item and, for a detail page, the item's detail sections
// (JSSections) show "sections". A wrapper made for an item gains its sections when the page asks
// for the item's details later (createSections).
// Log component "Nuvex_JSCatalogDetailObject".
// Thread: the renderer thread (TID_RENDERER).

#include "catalogue/renderer/BaseJSObject.h"
#include "catalogue/renderer/JSCatalogObject.h"
#include "catalogue/renderer/JSSections.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogProxyInterface;

class JSCatalogDetailObject : public BaseJSObject {
public:
    // `objectType` 0 to 2 for an item, 3 to 5 for its detail page.
    JSCatalogDetailObject(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                          CatalogProxyInterface* proxyInterface, int32_t objectType);
    ~JSCatalogDetailObject() override;

    // The item's id followed by "_DetailPage".
    const CefString& getId() override { return m_detailPageId; }
    // The item, then its sections when it has them.
    void refresh() override;

    // Raises the wrapper to its detail type and adds the detail sections (in place of any it had).
    void createSections();
    bool hasSections() const { return m_sections != nullptr; }

private:
    CefRefPtr<JSCatalogObject> m_catalogObject;
    CefRefPtr<JSSections> m_sections;
    CefRefPtr<CefDictionaryValue> m_descriptor;
    CatalogProxyInterface* m_proxyInterface;
    int32_t m_objectType;
    CefString m_detailPageId;
};

}  // namespace Nuvex
}  // namespace Vorlyn
