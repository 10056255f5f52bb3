// A browser as the renderer sees it: the same identifier as in the browser process, no host, its
// main frame and the child frames of its current documents.
// Thread: TID_RENDERER, except the getters and SendProcessMessage (any).
#pragma once

#include <atomic>
#include <vector>

#include "cef/cef_browser.h"
#include "cef/engine/renderer/RendererFrame.h"

namespace cef_engine {

class RendererBrowser : public CefBrowser {
public:
    // The main frame is made in the body: its reference to us needs our count constructed first.
    RendererBrowser(int id, int64 mainFrameId);

    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return hasDocument_; }
    bool IsLoading() override;
    CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return frame_.get(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
    size_t GetFrameCount() override { return frames().size(); }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

    RendererFrame* frame() const { return frame_.get(); }
    // The main frame first, then the child frames in the order they were made.
    std::vector<RendererFrame*> frames() const;
    bool destroyed() const { return destroyed_; }
    // The browser went: its frames are invalid from here on.
    void destroy();
    void setHasDocument() { hasDocument_ = true; }

    // Renderer thread: the child frames of the current documents.
    std::vector<CefRefPtr<RendererFrame>> children;

private:
    const int id_;
    std::atomic<bool> destroyed_{false};
    std::atomic<bool> hasDocument_{false};
    CefRefPtr<RendererFrame> frame_;
    IMPLEMENT_REFCOUNTING(RendererBrowser);
};

}  // namespace cef_engine
