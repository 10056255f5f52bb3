#pragma once
// The wrapper of one catalogue item (album, playlist or artist): it asks the browser for the item's
// model (type 0 to 2 under the item's id) and shows each update's whole JSON as the property
// "album", "playlist" or "artist" of its script object (null for a text that does not parse).
// It writes into the script object of the detail wrapper that made it.
// Thread: the renderer thread (TID_RENDERER).

#include <string>

#include "catalogue/renderer/BaseJSObject.h"
#include "catalogue/ObjectMessageInterfaces.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogProxyInterface;

class JSCatalogObject : public BaseJSObject, public BaseObjectMessageInterface {
public:
    // `descriptor` holds the item's "id"; `sharedScriptObject` the script object to write into,
    // or an empty pointer for one of its own. The create request needs no proxy interface.
    JSCatalogObject(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                    CatalogProxyInterface* proxyInterface, int32_t objectType,
                    const CefRefPtr<CefV8Value>* sharedScriptObject);
    ~JSCatalogObject() override;

    const CefString& getId() override { return m_objectId; }
    void refresh() override { sendRefresh(); }

    void onUpdateObject(const std::string& json) override;

private:
    CefString m_objectId;
    int32_t m_objectType;
};

}  // namespace Nuvex
}  // namespace Vorlyn
