#pragma once
// The detail sections of a catalogue item: it asks the browser for the item's detail model (type 3
// to 5, which the browser keeps under the detail id) and shows the sections that model announces
// in the array "sections" of the detail wrapper's script object, made at the first section. Its
// messages are named by the detail id, which it also sets as "_id".
// Thread: the renderer thread (TID_RENDERER).

#include <string>

#include "catalogue/renderer/BaseJSObject.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "catalogue/renderer/PageSections.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogProxyInterface;

class JSSections : public BaseJSObject, public BaseObjectMessageInterface {
public:
    // `descriptor` holds the item's "id"; `objectType` is a detail type.
    JSSections(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
               CatalogProxyInterface* proxyInterface, int32_t objectType,
               const CefRefPtr<CefV8Value>* sharedScriptObject);
    ~JSSections() override;

    const CefString& getId() override { return m_objectId; }
    void refresh() override { sendRefresh(); }

    void onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType) override;
    void onRemoveSection(int32_t index, const std::string& sectionId) override;

private:
    CatalogProxyInterface* m_proxyInterface;
    CefString m_objectId;
    CefString m_detailObjectId;
    PageSections m_sections;
};

}  // namespace Nuvex
}  // namespace Vorlyn
