// Where the page side of the renderer (script contexts, the document's scripts) plugs into the
// renderer's navigations and life cycle: the renderer decides when a document commits, loads or
// goes; the page side runs it.
// Thread: TID_RENDERER.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cef/cef_browser.h"

namespace cef_engine {

class PageHooks {
public:
    virtual ~PageHooks();
    // The frame committed a new document (its URL is already the new one): the old document's
    // context is released and the new one created here, before any script of it runs.
    virtual void documentCommitted(CefRefPtr<CefFrame> frame) = 0;
    // Runs the document (`contentType` may carry a charset); `loaded` once its load event has
    // fired (at most once).
    virtual void runDocument(CefRefPtr<CefFrame> frame, const std::string& contentType, const std::string& body,
                             std::function<void()> loaded) = 0;
    virtual void executeScript(CefRefPtr<CefFrame> frame, const CefString& code, const CefString& url, int line) = 0;
    // Non-empty when the page asks before it is left.
    virtual CefString beforeUnloadMessage(CefRefPtr<CefFrame> frame) = 0;
    // The page is left: its unload handlers run.
    virtual void unload(CefRefPtr<CefFrame> frame) = 0;
    // The frame goes away: its context is released.
    virtual void frameDetached(CefRefPtr<CefFrame> frame) = 0;
    // The browser goes away: every context of its frames is released.
    virtual void browserDestroyed(CefRefPtr<CefBrowser> browser) = 0;
};

// The page side the renderer runs its documents with.
std::shared_ptr<PageHooks> makePageHooks();

}  // namespace cef_engine
