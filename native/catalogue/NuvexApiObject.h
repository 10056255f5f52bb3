#pragma once
// The page's catalogue module: the subscription catalogue's objects, "Nuvex" on "Native". Its own
// services are not built yet: for now it gives every trusted context an empty object, so that the
// module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/NativeApiObject.h"

namespace Vorlyn {
namespace Nuvex {

class ApiObject : public Api::NativeApiObject {
public:
    // A new module, not yet referenced.
    static ApiObject* create();

    ApiObject();

    // A new empty plain object.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;
};

}  // namespace Nuvex
}  // namespace Vorlyn
