#pragma once
// The page's cloud library module, "Wendax" on "Native": each trusted context in which it is bound
// gets a page object of its own (WendaxJSObject.h), with its own service client.
// Thread: the renderer thread (TID_RENDERER).

#include "binding/NativeApiObject.h"

namespace Vorlyn {
namespace Wendax {

class ApiObject : public Api::NativeApiObject {
public:
    ApiObject();

    // A new page object for `context`, and its script object.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;
};

// A new module, not yet referenced.
ApiObject* createApiObject();

}  // namespace Wendax
}  // namespace Vorlyn
