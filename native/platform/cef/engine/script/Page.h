// The renderer's page side until the page runs in WebKit's web process: one script context per
// committed document of each frame, on a JavaScriptCore context of its own, released before the
// next one is created. A document's own scripts are not run (there is no page environment here):
// only what the browser asks to execute runs in it.
// Thread: TID_RENDERER.
#pragma once

#include <map>
#include <memory>

#include "cef/engine/renderer/PageHooks.h"
#include "cef/engine/script/JsContext.h"

namespace cef_engine {

class Page : public PageHooks {
public:
    ~Page() override;

    void documentCommitted(CefRefPtr<CefFrame> frame) override;
    void runDocument(CefRefPtr<CefFrame> frame, const std::string& contentType, const std::string& body,
                     std::function<void()> loaded) override;
    void executeScript(CefRefPtr<CefFrame> frame, const CefString& code, const CefString& url, int line) override;
    CefString beforeUnloadMessage(CefRefPtr<CefFrame> frame) override;
    void unload(CefRefPtr<CefFrame> frame) override;
    void frameDetached(CefRefPtr<CefFrame> frame) override;
    void browserDestroyed(CefRefPtr<CefBrowser> browser) override;

private:
    struct FrameState {
        int browserId = 0;
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefFrame> frame;
        std::shared_ptr<JsContext> context;
    };

    // Child frames first, then the frame's own context (OnContextReleased, then the release).
    void releaseDocument(FrameState& state);
    FrameState* find(CefRefPtr<CefFrame> frame);

    std::map<int64, FrameState> frames_;
};

}  // namespace cef_engine
