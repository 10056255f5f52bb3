/*
 * Carries the client's answers back to TID_UI. In both classes an atomic exchange on done_ picks
 * the one call that counts, whichever threads race for it. What the queued work needs is copied
 * into its lambda, because the callback object may be released before the work runs.
 */
#include "cef/engine/browser/DialogCallbacks.h"

#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"

namespace cef_engine {

JSDialogCallbackImpl::JSDialogCallbackImpl(Answer answer, bool fallback, CefRefPtr<BrowserImpl> browser,
                                           bool notifyClosed)
    : answer_(std::move(answer)), fallback_(fallback), browser_(browser), notifyClosed_(notifyClosed) {}

JSDialogCallbackImpl::~JSDialogCallbackImpl() {
    // Reached with done_ still false only if neither Continue() nor answerAsEngine() ran; the
    // fallback then goes out as the answer.
    if (!done_.exchange(true)) deliver(fallback_, CefString());
}

void JSDialogCallbackImpl::Continue(bool success, const CefString& user_input) {
    if (done_.exchange(true)) return;
    deliver(success, user_input);
    if (!notifyClosed_) return;
    // Handed over after the answer, so the page's dialog is settled before the client hears that
    // it closed. The lambda holds the browser itself, not this object.
    CefRefPtr<BrowserImpl> browser = browser_;
    runOn(TID_UI, [browser] {
        CefRefPtr<CefClient> client = browser->GetClient();
        CefRefPtr<CefJSDialogHandler> h = client ? client->GetJSDialogHandler() : nullptr;
        if (h) guardedCall("OnDialogClosed", [&] { h->OnDialogClosed(browser.get()); });
    });
}

void JSDialogCallbackImpl::answerAsEngine() {
    if (!done_.exchange(true)) deliver(fallback_, CefString());
}

void JSDialogCallbackImpl::deliver(bool success, const CefString& userInput) {
    // A copy for the lambda: capturing the member would capture this, which may be in its
    // destructor here.
    Answer answer = answer_;
    runOn(TID_UI, [answer, success, userInput] { answer(success, userInput); });
}

FileDialogCallbackImpl::FileDialogCallbackImpl(CefRefPtr<BrowserImpl> browser,
                                               CefRefPtr<CefRunFileDialogCallback> callback)
    : browser_(browser), callback_(callback) {}

void FileDialogCallbackImpl::dismiss(std::vector<CefString> paths) {
    // The exchange comes first, so even a call without a callback to notify uses up the one
    // answer.
    if (done_.exchange(true) || !callback_) return;
    CefRefPtr<BrowserImpl> browser = browser_;
    CefRefPtr<CefRunFileDialogCallback> cb = callback_;
    postFunction(TID_UI, [browser, cb, paths] {
        guardedCall("OnFileDialogDismissed", [&] { cb->OnFileDialogDismissed(browser.get(), paths); });
    });
}

}  // namespace cef_engine
