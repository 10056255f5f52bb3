// The engine's state in the browser process between CefInitialize and CefShutdown: settings, the
// application and its handler, the engine threads (TID_UI on GLib's loop), the web context, the
// browsers, the web processes' hosts and page bindings, and the cross-origin whitelist.
// Thread: browserContext() from any thread; `browsers`, `hosts`, the id counters and
// `fileDialogAnswers` under `mutex`; the rest is set during CefInitialize and only read until
// CefShutdown.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cef/cef_app.h"
#include "cef/engine/network/CrossOriginWhitelist.h"
#include "cef/engine/network/ServedLoads.h"
#include "cef/engine/browser/PageBindings.h"
#include "cef/engine/browser/WebContext.h"
#include "cef/engine/runtime/EngineThread.h"
#include "cef/engine/runtime/GLibQueueSource.h"

namespace cef_engine {

class BrowserImpl;
class RendererHost;

struct BrowserContext {
    BrowserContext() = default;
    BrowserContext(const BrowserContext&) = delete;
    BrowserContext& operator=(const BrowserContext&) = delete;

    CefSettings settings;
    CefRefPtr<CefApp> app;
    CefRefPtr<CefBrowserProcessHandler> processHandler;
    std::shared_ptr<TaskQueue> ui;
    std::unique_ptr<GLibQueueSource> uiLoop;
    std::unique_ptr<WebContext> web;
    std::unique_ptr<EngineThread> file;
    std::unique_ptr<EngineThread> io;
    CrossOriginWhitelist whitelist;

    std::mutex mutex;
    std::map<int, CefRefPtr<BrowserImpl>> browsers;
    // The connected web processes, and which browser's page lives in which of them.
    std::vector<std::shared_ptr<RendererHost>> hosts;
    PageBindings pages;
    // Browser ids count from 1; each browser's main frame takes the next frame id. Frame ids the
    // renderer gives its child frames start at 2^40, so the two never meet.
    int nextBrowserId = 1;
    int64_t nextFrameId = 1;
    // Answers of the engine's own file dialog, set by tests; an empty list cancels.
    std::vector<std::vector<CefString>> fileDialogAnswers;

    // The engine's switches for a renderer (name, value), from the settings.
    std::vector<std::pair<std::string, std::string>> childSwitches() const;
    CefRefPtr<BrowserImpl> findBrowser(int id);
    // The page a load of browser `browserId`'s frame `frameId` is for; nothing for a browser or frame
    // not (or no longer) open. Any thread.
    std::optional<PageTarget> findPage(int browserId, int64_t frameId);
    // TID_UI: the main frame's page of the browser whose view shows WebKit's page `pageId`.
    std::optional<PageTarget> findPageOfView(uint64_t pageId);
    // A renderer host that ended leaves the list.
    void removeHost(const std::shared_ptr<RendererHost>& host);
    // The web process the browser's page is attached in now, or null.
    std::shared_ptr<RendererHost> hostOf(int browserId);
};

// The running engine, or null outside CefInitialize..CefShutdown.
std::shared_ptr<BrowserContext> browserContext();
// Installs the running engine; false when one runs already. Null ends it.
bool setBrowserContext(std::shared_ptr<BrowserContext> context);

}  // namespace cef_engine
