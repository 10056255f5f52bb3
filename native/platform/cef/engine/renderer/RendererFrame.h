// A frame as the renderer sees it: a browser's main frame (the identifier the browser process gave
// it) or a child frame of its page (WebKit's frame id above 2^40, the main frame its parent), with
// the script context of its current document.
// Thread: TID_RENDERER, except the getters (any).
#pragma once

#include <memory>

#include "cef/cef_browser.h"
#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

class JsContext;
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
    // The document's location is set to `url` (the page's own navigation, as a link's); the
    // browser process's request handler sees it as any page load.
    void LoadURL(const CefString& url) override;
    // A web process cannot hand WebKit a document: logged and dropped (the browser's frame can).
    void LoadString(const CefString& string_val, const CefString& url) override;
    // Runs in the current document's context; dropped when the frame has none.
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;

    void setUrl(const CefString& url);
    RendererBrowser* browser() const;
    // The frame went with its browser or its page's document: it is invalid from here on.
    void detach();

    // The current document's context (set by PageGlue), or null.
    const std::shared_ptr<JsContext>& context() const { return context_; }
    // Releases the current document's context, if any: OnContextReleased with it current, then
    // its values fail quietly. Then `next` becomes the current one.
    void replaceContext(std::shared_ptr<JsContext> next);

private:
    const int64 id_;
    const CefString name_;
    mutable Mutex mutex_;
    CefString url_ GUARDED_BY(mutex_);
    CefRefPtr<RendererBrowser> browser_ GUARDED_BY(mutex_);
    CefRefPtr<RendererFrame> parent_;
    std::shared_ptr<JsContext> context_;
    IMPLEMENT_REFCOUNTING(RendererFrame);
};

}  // namespace cef_engine
