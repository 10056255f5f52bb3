// A browser in the browser process: its host side (close sequence, file dialogs, window), its
// frames, its renderer host, and the handling of what its renderer reports, turned into the
// client's handler callbacks on TID_UI.
// Thread: the CefBrowser getters and SendProcessMessage from any thread; everything else on
// TID_UI (calls from other threads are posted there).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/cef/cef_client.h"
#include "platform/cef/engine/RendererHost.h"

namespace cef_engine {

class BrowserImpl;

// A frame as the browser process sees it: the main frame, made with its browser, or a child frame
// the renderer announced for an <iframe>, kept until the renderer says it is gone (its parent
// committed another document) or the renderer ends.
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
    const int64 id_;
    const CefRefPtr<BrowserFrame> parent_;
    const CefString name_;
    std::atomic<bool> valid_{true};
    std::mutex mutex_;
    CefString url_;
    CefRefPtr<BrowserImpl> browser_;
    IMPLEMENT_REFCOUNTING(BrowserFrame);
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
public:
    BrowserImpl(int id, int64 mainFrameId, CefRefPtr<CefClient> client, const CefWindowInfo& windowInfo);

    // CefBrowser
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return hasDocument_; }
    bool IsLoading() override { return loading_; }
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
    size_t GetFrameCount() override;
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    void CloseBrowser(bool force_close) override;
    CefWindowHandle GetWindowHandle() override { return window_; }
    CefRefPtr<CefClient> GetClient() override { return client_; }
    void RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_name,
                       const std::vector<CefString>& accept_types,
                       CefRefPtr<CefRunFileDialogCallback> callback) override;

    // TID_UI: the creation task (window, OnAfterCreated, first navigation).
    void created(const CefString& url);
    // Starts a navigation of one of the browser's frames; html is used when isString.
    void navigate(int64 frameId, const CefString& url, bool isString, const CefString& html);
    void executeScript(int64 frameId, const CefString& code, const CefString& url, int line);
    // TID_UI: a frame from this browser's renderer.
    void handleFrame(const std::shared_ptr<RendererHost>& host, Frame& frame);
    // The renderer's reader thread: a child frame made or gone. Handled there, before any later
    // frame of the renderer is passed on, so a page load of the child on TID_IO finds it.
    void handleFrameTree(const std::shared_ptr<RendererHost>& host, Frame& frame);
    // TID_UI: the renderer ended.
    void rendererGone(const std::shared_ptr<RendererHost>& host, bool reportable, int status);
    // CefShutdown: drops everything without callbacks.
    void release();
    std::shared_ptr<RendererHost> host();
    // Sends to the renderer, starting one when none runs and `launch` is set.
    bool sendToRenderer(Kind kind, CefListValue* args, bool launch);

    // Test hooks (TID_UI).
    bool dragEnter(const std::vector<CefString>& names);
    void contextMenu(int commandId);

private:
    void startRenderer();
    // The main frame or a child frame; null for an id this browser does not have.
    CefRefPtr<BrowserFrame> findFrame(int64 id);
    // As findFrame, logging what is dropped for an unknown id.
    CefRefPtr<BrowserFrame> frameFor(Kind kind, CefListValue* args);
    void addChildFrame(int64 id, int64 parentId, const CefString& name);
    void removeChildFrame(int64 id);
    // Loading while any frame has a navigation on its way.
    void updateLoading();
    void setLoading(bool loading);
    void doClose(bool force);
    void destroy();
    void finalClose();
    void onDocumentRequest(const std::shared_ptr<RendererHost>& host, CefRefPtr<BrowserFrame> frame, int navId,
                           const CefString& url);
    void onDialog(const std::shared_ptr<RendererHost>& host, CefListValue* a);
    void onBeforeUnload(const std::shared_ptr<RendererHost>& host, CefListValue* a);
    void onQuota(const std::shared_ptr<RendererHost>& host, CefListValue* a);
    void onPopup(CefListValue* a);
    void failNavigation(int64 frameId, int navId, int error, const CefString& url);

    const int id_;
    CefRefPtr<CefClient> client_;
    CefWindowInfo windowInfo_;
    CefWindowHandle window_ = nullptr;
    const int64 mainFrameId_;

    mutable std::mutex mutex_;  // guards host_, mainFrame_ and children_
    std::shared_ptr<RendererHost> host_;
    CefRefPtr<BrowserFrame> mainFrame_;
    // The child frames of the current renderer, in the order they were made.
    std::vector<CefRefPtr<BrowserFrame>> children_;

    std::atomic<bool> hasDocument_{false};
    std::atomic<bool> loading_{false};
    std::atomic<bool> closed_{false};
    // UI-thread state.
    int nextNav_ = 1;
    int committed_ = 0;
    bool closing_ = false;
    bool forceClosing_ = false;
    bool awaitingUnload_ = false;
    bool awaitingDestroyed_ = false;
    bool closeDeferred_ = false;
    IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}  // namespace cef_engine
