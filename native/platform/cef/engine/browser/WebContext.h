// The browser process's one WebKitWebContext and the WebKitSettings every view shares, made from
// the engine's settings and command line: website data under the cache path (none kept on disk
// without one), the user agent, the preferred languages from the locale, no page cache between
// documents (a finished web process is not kept alive), TLS errors fail the load, and
// --disable-gpu turns hardware acceleration off. Each web process WebKit starts loads the program's
// module from /proc/self/exe + ".webext" and connects to the context's RendererListener with the
// command line and extra info `launch` gives at its start.
// Thread: TID_UI (GTK's thread), from CefInitialize to CefShutdown.
#pragma once

#include <functional>
#include <memory>

#include "cef/cef_app.h"
#include "cef/engine/browser/RendererListener.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

namespace cef_engine {

class WebContext {
public:
    // Without a listener (logged) pages still load, but no renderer role runs in their processes.
    WebContext(const CefSettings& settings, bool disableGpu, RendererListener::Connected connected,
               std::function<RendererListener::Launch()> launch);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* context() const { return context_; }
    WebKitSettings* viewSettings() const { return settings_; }

private:
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    std::unique_ptr<RendererListener> listener_;
};

}  // namespace cef_engine
