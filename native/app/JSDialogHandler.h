#pragma once
// Script dialogs are answered at once, without any window: alerts, confirmations and prompts are
// accepted (a prompt with an empty answer), and leaving or reloading the page is always allowed.
// Thread: the engine's UI thread.

#include "platform/cef/cef_jsdialog_handler.h"

namespace Vorlyn {

class JSDialogHandler : public CefJSDialogHandler {
public:
    bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& originUrl, const CefString& acceptLang,
                    JSDialogType dialogType, const CefString& messageText, const CefString& defaultPromptText,
                    CefRefPtr<CefJSDialogCallback> callback, bool& suppressMessage) override;
    bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& messageText, bool isReload,
                              CefRefPtr<CefJSDialogCallback> callback) override;

private:
    IMPLEMENT_REFCOUNTING(JSDialogHandler);
};

}  // namespace Vorlyn
