/*
 * Keeps the one running engine in a process-wide slot and finds its browsers, pages and renderer
 * hosts. Callers receive a shared_ptr, so a context they hold stays alive after the slot is
 * cleared. The slot has its own mutex, apart from the one inside the context that guards the
 * browsers and hosts.
 */
#include "cef/engine/browser/BrowserContext.h"

#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/runtime/ChildSettings.h"
#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

std::mutex g_contextMutex;
std::shared_ptr<BrowserContext> g_context;

}  // namespace

std::shared_ptr<BrowserContext> browserContext() {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    return g_context;
}

bool setBrowserContext(std::shared_ptr<BrowserContext> context) {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    // With one context installed, a second is refused and the first stays; null passes this test
    // and clears the slot, even an empty one.
    if (context && g_context) return false;
    g_context = std::move(context);
    return true;
}

std::vector<std::pair<std::string, std::string>> BrowserContext::childSwitches() const {
    return childSettingSwitches(settings, logPath(), logSeverity());
}

CefRefPtr<BrowserImpl> BrowserContext::findBrowser(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = browsers.find(id);
    return it == browsers.end() ? nullptr : it->second;
}

std::optional<PageTarget> BrowserContext::findPage(int browserId, int64_t frameId) {
    // findBrowser has released the mutex by the time pageTarget runs, which matters because
    // pageTarget calls the client's GetRequestHandler.
    CefRefPtr<BrowserImpl> browser = findBrowser(browserId);
    return browser ? browser->pageTarget(frameId) : std::nullopt;
}

std::optional<PageTarget> BrowserContext::findPageOfView(uint64_t pageId) {
    std::map<int, CefRefPtr<BrowserImpl>> open;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The copy holds references, so the browsers outlive the loop, and client code reached
        // through pageTarget can look up a browser without deadlocking on this non-recursive
        // mutex.
        open = browsers;
    }
    for (const auto& b : open) {
        if (!b.second->showsPage(pageId)) continue;
        CefRefPtr<CefFrame> main = b.second->GetMainFrame();  // none once the browser is released
        return main ? b.second->pageTarget(main->GetIdentifier()) : std::nullopt;
    }
    return std::nullopt;
}

void BrowserContext::removeHost(const std::shared_ptr<RendererHost>& host) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
        if (*it == host) {
            hosts.erase(it);
            return;
        }
    }
}

std::shared_ptr<RendererHost> BrowserContext::hostOf(int browserId) {
    // Asked before the mutex is taken, so the bindings are not called with it held; a result of 0
    // or less matches no host.
    const int connection = pages.connectionOf(browserId);
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& h : hosts)
        if (connection > 0 && h->connection() == connection) return h;
    return nullptr;
}

}  // namespace cef_engine
