/*
 * Answers script dialogs inside the engine's own call: the callback is continued with success and
 * an empty text, and returning true tells the engine that the dialog is handled.
 */
#include "app/JSDialogHandler.h"

namespace Vorlyn {

bool JSDialogHandler::OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, const CefString&, JSDialogType,
                                 const CefString&, const CefString&, CefRefPtr<CefJSDialogCallback> callback, bool&) {
    callback->Continue(true, CefString());
    return true;
}

bool JSDialogHandler::OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString&, bool,
                                           CefRefPtr<CefJSDialogCallback> callback) {
    callback->Continue(true, CefString());
    return true;
}

}  // namespace Vorlyn
