#pragma once
// The page's catalogue module, "Nuvex" on "Native": each trusted context gets a page object of its
// own (JSObject) through which the page asks for catalogue objects; the module keeps the one of the
// latest context and drops it when that context is released. In the renderer it is also the end
// of the create protocol: the browser's answers to create requests are only logged ("Nuvex_JSObject":
// "createObjectSuccess", "createObjectFailure" with the "vuno"), and a create request arriving here
// is refused in the log ("onCreateObjectFailure").
// Thread: the renderer thread (TID_RENDERER).

#include "binding/NativeApiObject.h"
#include "catalogue/CatalogProxyInterface.h"

namespace Vorlyn {
namespace Nuvex {

class JSObject;

class ApiObject : public Api::NativeApiObject, public CatalogProxyInterface {
public:
    // A new module, not yet referenced.
    static ApiObject* create();

    ApiObject();
    ~ApiObject() override;

    // A new page object for `context`, kept in place of any earlier one; its script object.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;
    // Drops the kept page object when `context` is the one it was made for: another trusted
    // context of the renderer may go while the kept one lives.
    void onContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    bool init() override { return true; }

protected:
    void onCreateObject(CefRefPtr<CefDictionaryValue> payload) override;
    void onCreateObjectResponse(CefRefPtr<CefDictionaryValue> payload, bool success) override;

private:
    CefRefPtr<CefV8Context> m_context;
    CefRefPtr<JSObject> m_jsObject;
};

}  // namespace Nuvex
}  // namespace Vorlyn
