// The engine's state in the browser process between CefInitialize and CefShutdown: settings, the
// application and its handler, the engine threads, the browsers, the renderer hosts and the
// cross-origin whitelist.
// Thread: browserContext() from any thread; `browsers` and `hosts` under `mutex`; the rest is set
// during CefInitialize and only read until CefShutdown.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/cef/cef_app.h"
#include "platform/cef/engine/TaskQueue.h"

namespace cef_engine {

class BrowserImpl;
class RendererHost;

struct WhitelistEntry {
    std::string sourceOrigin;
    std::string targetProtocol;
    std::string targetDomain;
    bool allowSubdomains;
    bool operator==(const WhitelistEntry& o) const {
        return sourceOrigin == o.sourceOrigin && targetProtocol == o.targetProtocol &&
               targetDomain == o.targetDomain && allowSubdomains == o.allowSubdomains;
    }
};

struct BrowserContext {
    CefSettings settings;
    CefRefPtr<CefApp> app;
    CefRefPtr<CefBrowserProcessHandler> processHandler;
    std::shared_ptr<TaskQueue> ui;
    std::unique_ptr<EngineThread> file;
    std::unique_ptr<EngineThread> io;

    std::mutex mutex;
    std::map<int, CefRefPtr<BrowserImpl>> browsers;
    std::vector<std::shared_ptr<RendererHost>> hosts;
    std::vector<WhitelistEntry> whitelist;
    int nextBrowserId = 1;
    int64_t nextFrameId = 1;
    int nextRequestId = 1;
    // Answers of the engine's own file dialog, set by tests; an empty list cancels.
    std::vector<std::vector<CefString>> fileDialogAnswers;

    // The engine's switches for a renderer (name, value), from the settings.
    std::vector<std::pair<std::string, std::string>> childSwitches() const;
    // The whitelist as a list of [origin, protocol, domain, subdomains] lists.
    CefRefPtr<CefListValue> whitelistList();
    // Sends the current whitelist to every running renderer.
    void broadcastWhitelist();
    CefRefPtr<BrowserImpl> findBrowser(int id);
};

// The running engine, or null outside CefInitialize..CefShutdown.
std::shared_ptr<BrowserContext> browserContext();

// A browser's window, through the registered window factory.
cef_window_handle_t createBrowserWindow(const CefWindowInfo& info);
void destroyBrowserWindow(cef_window_handle_t window);

}  // namespace cef_engine
