// A browser in the browser process: its host side (close sequence, file dialogs, window), its
// main frame, its renderer host, and the handling of what its renderer reports, turned into the
// client's handler callbacks on TID_UI.
// Thread: the CefBrowser getters and SendProcessMessage from any thread; everything else on
// TID_UI (calls from other threads are posted there).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/cef/cef_client.h"
#include "platform/cef/engine/RendererHost.h"

namespace cef_engine {

class BrowserImpl;

class BrowserFrame : public CefFrame {
public:
    BrowserFrame(BrowserImpl* browser, int64 id);

    bool IsValid() override { return valid_; }
    bool IsMain() override { return true; }
    bool IsFocused() override { return true; }
    int64 GetIdentifier() override { return id_; }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetName() override { return CefString(); }
    CefString GetURL() override;
    CefRefPtr<CefBrowser> GetBrowser() override;
    void LoadURL(const CefString& url) override;
    void LoadString(const CefString& string_val, const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;

    void setUrl(const CefString& url);
    void invalidate() { valid_ = false; }
    // Drops the reference to the browser once the browser is closed.
    void detach();

private:
    const int64 id_;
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
    // Starts a navigation of the main frame; html is used when isString.
    void navigate(const CefString& url, bool isString, const CefString& html);
    void executeScript(const CefString& code, const CefString& url, int line);
    // TID_UI: a frame from this browser's renderer.
    void handleFrame(const std::shared_ptr<RendererHost>& host, Frame& frame);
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
    void setLoading(bool loading);
    void doClose(bool force);
    void destroy();
    void finalClose();
    void onDocumentRequest(const std::shared_ptr<RendererHost>& host, int navId, const CefString& url);
    void onDialog(const std::shared_ptr<RendererHost>& host, CefListValue* a);
    void onBeforeUnload(const std::shared_ptr<RendererHost>& host, CefListValue* a);
    void onQuota(const std::shared_ptr<RendererHost>& host, CefListValue* a);
    void onPopup(CefListValue* a);
    void failNavigation(int navId, int error, const CefString& url);

    const int id_;
    CefRefPtr<CefClient> client_;
    CefWindowInfo windowInfo_;
    CefWindowHandle window_ = nullptr;
    const int64 mainFrameId_;

    mutable std::mutex mutex_;  // guards host_ and mainFrame_
    std::shared_ptr<RendererHost> host_;
    CefRefPtr<BrowserFrame> mainFrame_;

    std::atomic<bool> hasDocument_{false};
    std::atomic<bool> loading_{false};
    std::atomic<bool> closed_{false};
    // UI-thread state.
    int activeNav_ = 0;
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
