// The callbacks the browser hands to the client for what a page or the client asked: a script
// dialog's answer, a file dialog's. Each answers once; later calls are ignored.
// Thread: any; the answer is delivered on TID_UI.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "cef/cef_dialog_handler.h"
#include "cef/cef_jsdialog_handler.h"

namespace cef_engine {

class BrowserImpl;

// Answers one script dialog or beforeunload question of a page; the first answer wins. A callback
// released unanswered answers as the engine would, so the page never waits for good.
// With `notifyClosed`, the client's OnDialogClosed follows on TID_UI.
class JSDialogCallbackImpl : public CefJSDialogCallback {
public:
    // `answer` runs once, on TID_UI.
    typedef std::function<void(bool success, const CefString& userInput)> Answer;

    JSDialogCallbackImpl(Answer answer, bool fallback, CefRefPtr<BrowserImpl> browser, bool notifyClosed);
    ~JSDialogCallbackImpl() override;
    void Continue(bool success, const CefString& user_input) override;
    // The engine's own answer, for a dialog the client did not take: no OnDialogClosed follows.
    void answerAsEngine();

private:
    void deliver(bool success, const CefString& userInput);

    const Answer answer_;
    // The engine's own answer (alert returns, confirm false, prompt null, beforeunload leaves).
    const bool fallback_;
    CefRefPtr<BrowserImpl> browser_;
    const bool notifyClosed_;
    std::atomic<bool> done_{false};
    IMPLEMENT_REFCOUNTING(JSDialogCallbackImpl);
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
