// Script dialogs (alert, confirm, prompt, beforeunload), on TID_UI. A dialog the client does not
// handle (false) is shown in a window of the engine's own, of the browser's window, which answers
// it (and OnDialogClosed follows). One the client suppresses: alert returns, confirm gives false,
// prompt null, beforeunload proceeds.
#pragma once

#include "cef/cef_browser.h"

// Answers one dialog. Thread: any, at once or later; only the first call counts.
class CefJSDialogCallback : public virtual CefBase {
public:
    virtual void Continue(bool success, const CefString& user_input) = 0;
};

class CefJSDialogHandler : public virtual CefBase {
public:
    virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url, const CefString& accept_lang,
                            JSDialogType dialog_type, const CefString& message_text,
                            const CefString& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                            bool& suppress_message) {
        (void)browser, (void)origin_url, (void)accept_lang, (void)dialog_type, (void)message_text;
        (void)default_prompt_text, (void)callback, (void)suppress_message;
        return false;
    }
    // The page asks before it is left or closed; `message_text` is the text the page set. A page
    // may ask only once the user has acted in it. `is_reload` is always false: the engine is not
    // told what leaves the page.
    virtual bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& message_text, bool is_reload,
                                      CefRefPtr<CefJSDialogCallback> callback) {
        (void)browser, (void)message_text, (void)is_reload, (void)callback;
        return false;
    }
    // On every main-frame navigation.
    virtual void OnResetDialogState(CefRefPtr<CefBrowser> browser) { (void)browser; }
    virtual void OnDialogClosed(CefRefPtr<CefBrowser> browser) { (void)browser; }
};
