// A frame as the browser process sees it: the main frame, made with its browser, or a child frame
// the renderer announced for an <iframe>, kept until the renderer says it is gone (its parent
// committed another document) or the renderer ends.
// Thread: the CefFrame calls from any thread (navigation is posted to TID_UI); activeNav on TID_UI.
#pragma once

#include <atomic>

#include "cef/cef_browser.h"
#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

class BrowserImpl;

class BrowserFrame : public CefFrame {
public:
    // A null parent makes the main frame.
    BrowserFrame(BrowserImpl* browser, int64 id, CefRefPtr<BrowserFrame> parent = nullptr,
                 const CefString& name = CefString());

    bool IsValid() override { return valid_; }
    bool IsMain() override { return !parent_; }
    bool IsFocused() override { return IsMain(); }
    int64 GetIdentifier() override { return id_; }
    CefRefPtr<CefFrame> GetParent() override { return parent_.get(); }
    CefString GetName() override { return name_; }
    CefString GetURL() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    void LoadURL(const CefString& url) override;
    void LoadString(const CefString& string_val, const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;

    BrowserFrame* parent() const { return parent_.get(); }
    void setUrl(const CefString& url);
    void invalidate() { valid_ = false; }
    // Drops the reference to the browser once the browser is closed or the frame is gone.
    void detach();

    // TID_UI: the navigation of this frame on its way or loading (0: none).
    int activeNav = 0;

private:
    CefRefPtr<BrowserImpl> browser();

    const int64 id_;
    const CefRefPtr<BrowserFrame> parent_;
    const CefString name_;
    std::atomic<bool> valid_{true};
    Mutex mutex_;
    CefString url_ GUARDED_BY(mutex_);
    CefRefPtr<BrowserImpl> browser_ GUARDED_BY(mutex_);
    IMPLEMENT_REFCOUNTING(BrowserFrame);
};

}  // namespace cef_engine
