// The browser process's one WebKitWebContext and the WebKitSettings every view shares, made from
// the engine's settings and command line: website data under the cache path (none kept on disk
// without one), the user agent, the preferred languages from the locale, no page cache between
// documents (a finished web process is not kept alive), TLS errors fail the load, and
// --disable-gpu turns hardware acceleration off.
// Thread: TID_UI (GTK's thread), from CefInitialize to CefShutdown.
#pragma once

#include "cef/cef_app.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

namespace cef_engine {

class WebContext {
public:
    WebContext(const CefSettings& settings, bool disableGpu);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* context() const { return context_; }
    WebKitSettings* viewSettings() const { return settings_; }

private:
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
};

}  // namespace cef_engine
