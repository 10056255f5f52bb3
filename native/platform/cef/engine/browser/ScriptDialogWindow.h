// The engine's own window for a page's script dialog that the client's JS dialog handler did not
// take: a GTK message dialog of the browser's window with the page's message, an OK button (alert),
// Cancel and OK (confirm), a text field holding the default text with Cancel and OK (prompt), or
// Stay and Leave (the question a page's beforeunload asks). The page waits until it is answered;
// a dialog closed with the browser's window answers as the engine would (its callback's release).
// Thread: TID_UI.
#pragma once

#include "cef/cef_jsdialog_handler.h"

typedef struct _GtkWidget GtkWidget;

namespace cef_engine {

enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnload };

// `over` is any widget of the window the dialog belongs to, or null. The answer goes to
// `callback`: OK or Leave as success, with the prompt's text.
void showScriptDialog(GtkWidget* over, ScriptDialogKind kind, const CefString& message, const CefString& defaultText,
                      CefRefPtr<CefJSDialogCallback> callback);

}  // namespace cef_engine
