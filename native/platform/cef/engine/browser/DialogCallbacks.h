// The callbacks the browser hands to the client for what a page or the client asked: a script
// dialog's answer, a storage quota's, a file dialog's. Each answers once; later calls are ignored.
// Thread: any; the answer travels to the renderer (or to TID_UI) from the calling thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "cef/cef_dialog_handler.h"
#include "cef/cef_jsdialog_handler.h"
#include "cef/cef_request_handler.h"

namespace cef_engine {

class BrowserImpl;
class RendererHost;

// Answers one script dialog or beforeunload question of the renderer; the first answer wins.
// With `notifyClosed`, the client's OnDialogClosed follows on TID_UI.
class JSDialogCallbackImpl : public CefJSDialogCallback {
public:
    JSDialogCallbackImpl(std::weak_ptr<RendererHost> host, int requestId, CefRefPtr<BrowserImpl> browser,
                         bool notifyClosed);
    void Continue(bool success, const CefString& user_input) override;

private:
    std::weak_ptr<RendererHost> host_;
    const int requestId_;
    CefRefPtr<BrowserImpl> browser_;
    const bool notifyClosed_;
    std::atomic<bool> done_{false};
    IMPLEMENT_REFCOUNTING(JSDialogCallbackImpl);
};

class QuotaCallbackImpl : public CefQuotaCallback {
public:
    QuotaCallbackImpl(std::weak_ptr<RendererHost> host, int requestId) : host_(std::move(host)), requestId_(requestId) {}
    void Continue(bool allow) override { answer(allow); }
    void Cancel() override { answer(false); }

private:
    void answer(bool granted);

    std::weak_ptr<RendererHost> host_;
    const int requestId_;
    std::atomic<bool> done_{false};
    IMPLEMENT_REFCOUNTING(QuotaCallbackImpl);
};

// A file dialog's answer, delivered to the RunFileDialog callback later on TID_UI.
class FileDialogCallbackImpl : public CefFileDialogCallback {
public:
    FileDialogCallbackImpl(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefRunFileDialogCallback> callback);
    void Continue(const std::vector<CefString>& file_paths) override { dismiss(file_paths); }
    void Cancel() override { dismiss({}); }

    // Empty paths mean cancelled.
    void dismiss(std::vector<CefString> paths);

private:
    CefRefPtr<BrowserImpl> browser_;
    CefRefPtr<CefRunFileDialogCallback> callback_;
    std::atomic<bool> done_{false};
    IMPLEMENT_REFCOUNTING(FileDialogCallbackImpl);
};

}  // namespace cef_engine
