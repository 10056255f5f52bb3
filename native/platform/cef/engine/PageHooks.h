// Where the page side of the renderer (script contexts, the document's scripts) plugs into the
// renderer's navigation and life cycle. The default runs no script: a committed document is
// loaded at once.
// Thread: TID_RENDERER.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/cef/cef_browser.h"

namespace cef_engine {

class PageHooks {
public:
    virtual ~PageHooks() {}
    // The frame committed a new document (its URL is already the new one): the old document's
    // context is released and the new one created here, before any script of it runs.
    virtual void documentCommitted(CefRefPtr<CefFrame> frame) { (void)frame; }
    // Runs the document; `loaded` once its load event has fired (at most once).
    virtual void runDocument(CefRefPtr<CefFrame> frame, const std::string& mimeType, const std::string& body,
                             std::function<void()> loaded) {
        (void)frame, (void)mimeType, (void)body;
        loaded();
    }
    virtual void executeScript(CefRefPtr<CefFrame> frame, const CefString& code, const CefString& url, int line);
    // Non-empty when the page asks before it is left.
    virtual CefString beforeUnloadMessage(CefRefPtr<CefFrame> frame) {
        (void)frame;
        return CefString();
    }
    // The page is left: its unload handlers run.
    virtual void unload(CefRefPtr<CefFrame> frame) { (void)frame; }
    // The browser goes away: every context of its frames is released.
    virtual void browserDestroyed(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

// Installs the page side (null restores the default).
void setPageHooks(std::shared_ptr<PageHooks> hooks);
std::shared_ptr<PageHooks> pageHooks();

}  // namespace cef_engine
