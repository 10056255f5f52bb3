// The renderer's page side: one script context (with its page environment) per committed document
// of each frame, released before the next one is created, and the run of a document: its scripts
// in order (inline, then `src` ones fetched in turn, `defer` ones after parsing), its images and
// child frames, then DOMContentLoaded and load.
// Thread: TID_RENDERER.
#pragma once

#include <map>
#include <memory>

#include "cef/engine/renderer/PageHooks.h"
#include "cef/engine/script/PageEnvironment.h"

namespace cef_engine {

class DocumentRun;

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
        CefRefPtr<ScriptContext> context;
        std::shared_ptr<PageEnvironment> environment;
        std::shared_ptr<DocumentRun> run;
    };

    // Child frames first, then the frame's own context (OnContextReleased, then the release).
    void releaseDocument(FrameState& state);
    FrameState* find(CefRefPtr<CefFrame> frame);

    std::map<int64, FrameState> frames_;
};

}  // namespace cef_engine
