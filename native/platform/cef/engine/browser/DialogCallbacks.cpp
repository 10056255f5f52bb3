#include "cef/engine/browser/DialogCallbacks.h"

#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/browser/RendererHost.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

JSDialogCallbackImpl::JSDialogCallbackImpl(std::weak_ptr<RendererHost> host, int requestId,
                                           CefRefPtr<BrowserImpl> browser, bool notifyClosed)
    : host_(std::move(host)), requestId_(requestId), browser_(browser), notifyClosed_(notifyClosed) {}

void JSDialogCallbackImpl::Continue(bool success, const CefString& user_input) {
    if (done_.exchange(true)) return;
    if (auto host = host_.lock()) host->send(wire::Answer{requestId_, success, user_input});
    if (!notifyClosed_) return;
    CefRefPtr<BrowserImpl> browser = browser_;
    runOn(TID_UI, [browser] {
        CefRefPtr<CefClient> client = browser->GetClient();
        CefRefPtr<CefJSDialogHandler> h = client ? client->GetJSDialogHandler() : nullptr;
        if (h) guardedCall("OnDialogClosed", [&] { h->OnDialogClosed(browser.get()); });
    });
}

void QuotaCallbackImpl::answer(bool granted) {
    if (done_.exchange(true)) return;
    if (auto host = host_.lock()) host->send(wire::QuotaAnswer{requestId_, granted});
}

FileDialogCallbackImpl::FileDialogCallbackImpl(CefRefPtr<BrowserImpl> browser,
                                               CefRefPtr<CefRunFileDialogCallback> callback)
    : browser_(browser), callback_(callback) {}

void FileDialogCallbackImpl::dismiss(std::vector<CefString> paths) {
    if (done_.exchange(true) || !callback_) return;
    CefRefPtr<BrowserImpl> browser = browser_;
    CefRefPtr<CefRunFileDialogCallback> cb = callback_;
    postFunction(TID_UI, [browser, cb, paths] {
        guardedCall("OnFileDialogDismissed", [&] { cb->OnFileDialogDismissed(browser.get(), paths); });
    });
}

}  // namespace cef_engine
