#pragma once
// A module whose services are not built yet: it gives every trusted context an empty plain object,
// so that "Native" lists the whole module table. Each such module derives from it under its own
// name and is replaced in place when its services arrive.
// Thread: the renderer thread (TID_RENDERER).

#include "binding/NativeApiObject.h"

namespace Vorlyn {
namespace Api {

class EmptyApiObject : public NativeApiObject {
public:
    using NativeApiObject::NativeApiObject;

    // A new empty plain object.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;
};

}  // namespace Api
}  // namespace Vorlyn
