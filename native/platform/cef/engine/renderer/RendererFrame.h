// A frame as the renderer sees it: the main frame of a browser, or a child frame made for an
// <iframe> of its parent's document. It keeps the state of its navigation under way.
// Thread: TID_RENDERER, except the getters (any).
#pragma once

#include <functional>

#include "cef/cef_browser.h"
#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

class RendererBrowser;

class RendererFrame : public CefFrame {
public:
    RendererFrame(RendererBrowser* browser, int64 id, RendererFrame* parent = nullptr, CefString name = CefString());

    bool IsValid() override;
    bool IsMain() override { return parent_ == nullptr; }
    bool IsFocused() override { return IsMain(); }
    int64 GetIdentifier() override { return id_; }
    CefRefPtr<CefFrame> GetParent() override { return parent_.get(); }
    CefString GetName() override { return name_; }
    CefString GetURL() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    void LoadURL(const CefString& url) override;
    void LoadString(const CefString& string_val, const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;

    void setUrl(const CefString& url);
    RendererBrowser* browser() const;
    // The frame went with its browser or its parent's document: it is invalid from here on.
    void detach();
    // Runs (once) what waits for the frame's navigation to end.
    void settle();

    // Renderer-thread state of the frame's navigation.
    int pendingNav = 0;
    CefString pendingUrl;
    int documentSeq = 0;
    CefString beforeUnloadMessage;
    // What waits for the navigation under way: a child frame's first document holds back its
    // parent's load event until it has loaded, failed or been cancelled.
    std::function<void()> settled;

private:
    const int64 id_;
    const CefString name_;
    mutable Mutex mutex_;
    CefString url_ GUARDED_BY(mutex_);
    CefRefPtr<RendererBrowser> browser_ GUARDED_BY(mutex_);
    CefRefPtr<RendererFrame> parent_;
    IMPLEMENT_REFCOUNTING(RendererFrame);
};

}  // namespace cef_engine
