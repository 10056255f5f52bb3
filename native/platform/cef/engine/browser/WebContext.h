// The browser process's one WebKitWebContext and the WebKitSettings every view shares, made from
// the engine's settings and command line: website data under the cache path (without one, in a
// folder of the run's own, removed with the context), the user agent, the preferred languages from
// the locale, no page cache between documents (a finished web process is not kept alive), TLS
// errors fail the load, and --disable-gpu, or a machine without a GPU, turns hardware acceleration
// off. What WebKit would send without the web process being shown it is off for every page:
// WebSockets, shared and service workers, preconnects (a server's early hints too), prefetches and
// DNS prefetches. Each web process WebKit
// starts loads the program's module from /proc/self/exe + ".webext" and connects to the context's
// RendererListener with the command line and extra info `launch` gives at its start. The engine
// has no download handler: a download WebKit starts anyway (a link's download attribute) is
// cancelled before it has a destination, logged with its URL, so that no file is written, replaced
// or removed in any folder.
// A page's requests are asked about (ResourceAsks, TID_IO) and the loads the engine answers itself
// are served (ServedLoads: the internal scheme and the client's declared schemes). The pages'
// cookies are the engine's cookie store's (CookieBridge), so the store must be open first. WebKit's
// processes are given their memory limits (MemoryLimits), the network process's before any data
// manager exists, and the network process is ended past its ceiling (NetworkCeiling). Only in
// the test configuration: --host-resolver-rules point WebKit's proxy setting at a loopback
// ConnectProxy that reaches mapped hosts alone, and --extra-ca-file lets a mapped host's
// certificate be checked against that file (ExtraCaTrust); without the switches WebKit connects
// and verifies as it would anyway.
// A page that closes runs its pagehide and unload handlers after WebKit stopped showing its
// requests to the web process's extension, and WebKit's network process carries a keepalive fetch
// or a beacon sent there past the page's and its process's end, unasked. So while no view is left
// (the last one closing, the engine ending), the pages' network is closed: WebKit's proxy setting
// points at a loopback port that refuses every connection, which also drops the connections WebKit
// holds. The next view opens it again as it was.
// Thread: TID_UI (GTK's thread), from CefInitialize to CefShutdown; asks() on TID_IO.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cef/cef_app.h"
#include "cef/engine/browser/MemoryLimits.h"
#include "cef/engine/browser/NetworkCeiling.h"
#include "cef/engine/browser/RendererListener.h"
#include "cef/engine/network/ConnectProxy.h"
#include "cef/engine/network/CookieBridge.h"
#include "cef/engine/network/ResourceAsks.h"
#include "cef/engine/network/ServedLoads.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace cef_engine {

class CrossOriginWhitelist;

class WebContext {
public:
    // Without a listener (logged) pages still load, but no renderer role runs in their processes.
    // `whitelist` outlives the context and the loads it serves.
    WebContext(const CefSettings& settings, const CrossOriginWhitelist& whitelist, bool disableGpu,
               RendererListener::Connected connected, std::function<RendererListener::Launch()> launch);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* context() const { return context_; }
    WebKitSettings* viewSettings() const { return settings_; }
    // What WebKit's processes may hold.
    const MemoryLimits& memoryLimits() const { return limits_; }
    // The pid of WebKit's network process, 0 while none runs.
    long networkProcess() const { return networkCeiling_->process(); }
    // TID_IO, where every question is answered.
    ResourceAsks& asks() { return *asks_; }
    // What the connect proxy could not reach; null outside the test configuration.
    std::shared_ptr<const ConnectFailures> connectFailures() const { return proxy_ ? proxy_->failures() : nullptr; }

    // Before the last view goes: nothing the pages send reaches the network until openNetwork.
    // A failure to close it is logged.
    void closeNetwork();
    // Before a view is made: the pages reach the network as configured.
    void openNetwork();

private:
    // Starts the loopback ConnectProxy when host rules are given.
    void applyHostRules();
    // WebKit's proxy setting as configured: the ConnectProxy, or WebKit's own default.
    void pointAtNetwork(WebKitWebsiteDataManager* data);

    MemoryLimits limits_;
    std::unique_ptr<NetworkCeiling> networkCeiling_;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    std::unique_ptr<RendererListener> listener_;
    std::shared_ptr<ServedLoads> served_;
    std::unique_ptr<ResourceAsks> asks_;
    std::unique_ptr<CookieBridge> cookies_;
    // The certificates allowed in WebKit's network process by host (the test configuration's), given
    // again to one WebKit starts after an end.
    std::map<std::string, GTlsCertificate*> allowed_;
    std::unique_ptr<ConnectProxy> proxy_;
    // While the network is closed, a loopback socket bound and never listening, which WebKit's
    // proxy setting names: it refuses every connection. -1 while the network is open.
    int closedNetwork_ = -1;
    // The pages' data folder when the settings give no cache path; empty otherwise.
    std::string runFolder_;
};

}  // namespace cef_engine
