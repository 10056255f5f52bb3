#pragma once
// The renderer's binding of the page's native API. It makes the root module and the modules of the
// module table once, when the script engine starts, and puts a fresh "Native" object, with
// "nativeAPIVersion" and each module's script object, into every trusted context: the top-level
// frame of the web application or of a sign-in page on an https host of the store's domain. Child
// frames and every other page get nothing. "Native" and its modules are fixed (kFixedProperty):
// the page can neither replace nor delete them. When a bound context goes, every module is told;
// "Native" goes with the context.
//
// A context stays bound until its own release, whatever its frame shows by then: the engine
// releases a document's context after the frame has committed the next URL, so a release is
// recognised by the context it binds before the frame's URL is looked at.
//
// Thread: the renderer thread (TID_RENDERER). Creation, release and unregistration that arrive on
// another thread are logged and dropped, never moved. Nothing here throws.

#include <map>
#include <vector>

#include "bridge/NativeApiModules.h"
#include "bridge/NativeRootApiObject.h"
#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace Api {

class NativeBindingManager {
public:
    struct ContextBinding {
        CefRefPtr<CefV8Value> nativeObject;
        CefRefPtr<CefV8Context> context;
    };

    // Binds the modules of the module table, "Core" with the renderer's desktop services.
    explicit NativeBindingManager(ExternalDesktopServicesSource desktopServices);
    // Binds the modules these factories make, in this order, in place of the module table.
    explicit NativeBindingManager(std::vector<NativeApiModuleFactory> factories);
    // Logs "nativeBindingManagerNotShutdown" when the modules were never unregistered.
    ~NativeBindingManager();
    NativeBindingManager(const NativeBindingManager&) = delete;
    NativeBindingManager& operator=(const NativeBindingManager&) = delete;

    // Makes the root and the modules and initialises them, root first, in table order.
    void OnWebKitInitialized();
    // Binds the native API into `context` when it is trusted; logs the refusal otherwise.
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    // For a bound or trusted context: every module is told, then "Native" is removed and the frame's
    // binding erased.
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    // Shuts the root down, then each module in table order, and lets all of them go. The renderer
    // calls it when its browser goes away, after the engine has released every context.
    void UnregisterModules();

    // Whether a top-level frame showing `url` may have the native API: the whole URL is the web
    // application's path, or a sign-in page ("/ap/") without a port, on an https host of the store's
    // domain, letter case ignored.
    static bool urlIsTrusted(const CefString& url);

    // The context the frame's binding holds; null when the frame is not bound.
    CefRefPtr<CefV8Context> boundContext(int64 frameId) const;

private:
    bool contextIsTrusted(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
    bool holdsBinding(CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) const;
    void registerModules();
    void registerModule(NativeApiObject* module);
    void initModules();
    void bindContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    void cleanUpContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context);
    void unbindContext(ContextBinding& binding);

    const std::vector<NativeApiModuleFactory> m_factories;
    std::vector<CefRefPtr<NativeApiObject>> m_modules;
    CefRefPtr<NativeRootApiObject> m_root;
    std::map<int64, ContextBinding> m_bindings;
    // Asks for unregistration at the release that leaves no binding. Nothing sets it: the renderer
    // unregisters when its browser goes away.
    bool m_shutdownRequested = false;
};

}  // namespace Api
}  // namespace Vorlyn
