// A browser as the renderer sees it: the same identifier as in the browser process, no host, the
// WebKit page it shows, its main frame and the child frames of that page.
// Thread: TID_RENDERER, except the getters and SendProcessMessage (any).
#pragma once

#include <atomic>
#include <vector>

#include "cef/cef_browser.h"
#include "cef/engine/renderer/RendererFrame.h"
#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

class RendererBrowser : public CefBrowser {
public:
    // The main frame is made in the body: its reference to us needs our count constructed first.
    RendererBrowser(int id, int64 mainFrameId, int64 pageId);

    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return hasDocument_; }
    bool IsLoading() override { return false; }
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
    size_t GetFrameCount() override { return frames().size(); }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
    // To PID_BROWSER only; messages leave in the order of the calls, from whichever thread.
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

    int64 pageId() const { return pageId_; }
    // The main frame, null once destroyed.
    CefRefPtr<RendererFrame> frame() const;
    // The main frame first, then the child frames in the order they were made.
    std::vector<CefRefPtr<RendererFrame>> frames() const;
    // Renderer thread: a child frame of the page, made on first use (`made` tells).
    CefRefPtr<RendererFrame> child(int64 id, const CefString& name, bool* made);
    // Renderer thread: the child frame goes (its context released first); false when unknown.
    bool removeChild(int64 id);
    bool destroyed() const { return destroyed_; }
    // Renderer thread: the browser went. Every context is released (children first), then its
    // frames are invalid from here on.
    void destroy();
    void setHasDocument() { hasDocument_ = true; }

private:
    const int id_;
    const int64 pageId_;
    std::atomic<bool> destroyed_{false};
    std::atomic<bool> hasDocument_{false};
    mutable Mutex mutex_;
    CefRefPtr<RendererFrame> frame_ GUARDED_BY(mutex_);
    std::vector<CefRefPtr<RendererFrame>> children_ GUARDED_BY(mutex_);
    IMPLEMENT_REFCOUNTING(RendererBrowser);
};

}  // namespace cef_engine
