#pragma once
// The page's network module: HTTP requests, downloads and device authorisation, "NetworkLib" on
// "Native". Its own services are not built yet: for now it gives every trusted context an empty
// object, so that the module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/NativeApiObject.h"

namespace Vorlyn {
namespace Api {

class NetworkLib : public NativeApiObject {
public:
    NetworkLib();

    // A new empty plain object.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;
};

// A new module, not yet referenced.
NetworkLib* createNetworkLib();

}  // namespace Api
}  // namespace Vorlyn
