// A view's script dialogs (alert, confirm, prompt, and the question a page's beforeunload asks
// before it is left or closed) handed to the JS dialog handler of the browser's client, out of
// WebKit's signal, and answered whenever the client answers: WebKit holds the page's script until
// then. A dialog the client does not take is shown in the engine's own window (ScriptDialogWindow.h),
// which answers the page; one the client suppresses gets the engine's answer (alert returns,
// confirm is false, prompt null, beforeunload leaves). The browser hears of a beforeunload question
// and of its answer, which a load waits for. WebKit never shows a dialog of its own. WebKit does not
// tell a reload from a close, so OnBeforeUnloadDialog's is_reload is always false.
// Thread: TID_UI; the client's answer may come from any thread.
#pragma once

#include <functional>
#include <memory>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace cef_engine {

class BrowserImpl;

class DialogGlue {
public:
    // Runs a task on TID_UI after the signal; a task dropped because the page went is released.
    typedef std::function<void(std::function<void()>)> Later;

    DialogGlue(WebKitWebView* view, BrowserImpl* browser, Later later);
    // Disconnects; a dialog the client still holds is answered when its callback is.
    ~DialogGlue();
    DialogGlue(const DialogGlue&) = delete;
    DialogGlue& operator=(const DialogGlue&) = delete;

    // What WebKit's signal calls.
    void onDialog(WebKitScriptDialog* dialog);
    // Whether a dialog of the page is open: WebKit holds the page's thread until it is answered.
    bool holdsThePage() const { return *open_ > 0; }

private:
    WebKitWebView* const view_;
    BrowserImpl* const browser_;
    const Later later_;
    // The dialogs not answered yet; shared with their answers, which may come after the view went.
    std::shared_ptr<int> open_ = std::make_shared<int>(0);
};

}  // namespace cef_engine
