#pragma once
// The renderer's registry of the page's native API modules and of the script contexts they are
// bound into. No module exists yet, so it takes the engine's three calls and binds nothing; it
// already refuses calls that arrive off the renderer thread, where no binding may happen.
// Thread: the renderer thread (TID_RENDERER).

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace Api {

class NativeBindingManager {
public:
    NativeBindingManager();

    // Logs the INFO event "webKitInitialized".
    void OnWebKitInitialized();
    // Off the renderer thread: the ERROR event "onContextCreatedWrongThread".
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    // Off the renderer thread: the ERROR event "onContextReleasedWrongThread".
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
};

}  // namespace Api
}  // namespace Vorlyn
