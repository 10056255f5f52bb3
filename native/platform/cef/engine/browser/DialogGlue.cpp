/*
 * Takes a page's script dialog from WebKit's signal to its answer. onDialog() keeps a reference to
 * the dialog, counts it as open and wraps the answer in a JSDialogCallbackImpl; a later task then
 * runs askClient(), which offers it to the client's handler or else to the engine's window.
 * Whoever answers, the callback ends in answerDialog() on TID_UI, which gives up the reference.
 * The open count and the browser are shared with that callback, so an answer may come after the
 * DialogGlue is gone.
 */
#include "cef/engine/browser/DialogGlue.h"

#include <webkit2/webkit2.h>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/browser/DialogCallbacks.h"
#include "cef/engine/browser/ScriptDialogWindow.h"
#include "cef/engine/runtime/GuardedCall.h"

namespace cef_engine {
namespace {

gboolean onScriptDialogSignal(WebKitWebView*, WebKitScriptDialog* dialog, gpointer glue) {
    // The pointer is the one given to g_signal_connect; the destructor disconnects, so no signal
    // arrives with a dead one.
    static_cast<DialogGlue*>(glue)->onDialog(dialog);
    return TRUE;  // answered by the engine, later
}

// The answer the dialog gives the page when nobody else answered it.
bool engineAnswer(WebKitScriptDialogType type) {
    // For beforeunload, true means leave. For an alert the value changes nothing, since
    // answerDialog() sets no result for it.
    return type == WEBKIT_SCRIPT_DIALOG_ALERT || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
}

// A beforeunload question does not come here: askClient() sends it to OnBeforeUnloadDialog, which
// needs no type.
JSDialogType dialogTypeOf(WebKitScriptDialogType type) {
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return JSDIALOGTYPE_CONFIRM;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return JSDIALOGTYPE_PROMPT;
    default: return JSDIALOGTYPE_ALERT;
    }
}

// Gives the page its answer and lets its script go on; a page that chose to stay ends the close
// that asked. Runs once per dialog.
void answerDialog(WebKitScriptDialog* dialog, BrowserImpl& browser, bool success, const CefString& text) {
    // The result must be set before the dialog is closed, because closing lets the page's script
    // go on with whatever is set by then.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, success); break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Without a text the page's prompt() returns null, as a cancelled prompt does.
        if (success) webkit_script_dialog_prompt_set_text(dialog, text.ToString().c_str());
        break;
    case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    }
    // Read while the reference is still held: after the unref below the dialog may be freed.
    const bool unload = webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    // The argument is the reverse of the answer: Continue(false) on a beforeunload question means
    // stay and arrives as unloadAnswered(true).
    if (unload) browser.unloadAnswered(!success);
}

ScriptDialogKind kindOf(WebKitScriptDialogType type) {
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return ScriptDialogKind::Confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return ScriptDialogKind::Prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return ScriptDialogKind::BeforeUnload;
    default: return ScriptDialogKind::Alert;
    }
}

// The two flags start false, so a browser without a client or handler gets the engine's window. A
// suppressed dialog is answered at once, whatever the handler returned. A handled one is left to
// the client, which holds the callback; if it has answered already, a further answer is ignored.
void askClient(BrowserImpl& browser, GtkWidget* view, CefRefPtr<JSDialogCallbackImpl> cb, WebKitScriptDialogType type,
               const CefString& origin, const CefString& message, const CefString& defaultText) {
    CefRefPtr<CefClient> client = browser.GetClient();
    CefRefPtr<CefJSDialogHandler> h = client ? client->GetJSDialogHandler() : nullptr;
    bool handled = false;
    bool suppress = false;
    if (h && type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        guardedCall("OnBeforeUnloadDialog", [&] { handled = h->OnBeforeUnloadDialog(&browser, message, false, cb.get()); });
    } else if (h) {
        std::shared_ptr<BrowserContext> ctx = browserContext();
        const CefString lang = ctx ? ctx->settings.locale : CefString();
        guardedCall("OnJSDialog", [&] {
            handled = h->OnJSDialog(&browser, origin, lang, dialogTypeOf(type), message, defaultText, cb.get(), suppress);
        });
    }
    if (suppress)
        cb->answerAsEngine();
    else if (!handled)
        showScriptDialog(view, kindOf(type), message, defaultText, cb.get());
}

}  // namespace

DialogGlue::DialogGlue(WebKitWebView* view, BrowserImpl* browser, Later later)
    : view_(view), browser_(browser), later_(std::move(later)) {
    // The object is the signal's data, both to reach onDialog() and to be disconnected by in the
    // destructor.
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialogSignal), this);
}

DialogGlue::~DialogGlue() { g_signal_handlers_disconnect_by_data(view_, this); }

void DialogGlue::onDialog(WebKitScriptDialog* dialog) {
    // The reference keeps the dialog, and with it the page's wait, alive after the signal returns.
    // answerDialog() gives it back.
    webkit_script_dialog_ref(dialog);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // The question holds a load the program asked for until the person answers it.
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) browser_->unloadAsked();
    const gchar* message = webkit_script_dialog_get_message(dialog);
    // Asked for prompts only: the default text exists for no other type.
    const gchar* defaultText = type == WEBKIT_SCRIPT_DIALOG_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : nullptr;
    const gchar* origin = webkit_web_view_get_uri(view_);
    CefRefPtr<BrowserImpl> browser = browser_;
    std::shared_ptr<int> open = open_;
    // Counted up once here and down once in the answer, which the callback runs a single time even
    // if it is only released. A second dialog open beside the first makes the count 2, and
    // holdsThePage() stays true until both are answered.
    ++*open;
    // Made here, so a task dropped with the page still answers the page through its release.
    CefRefPtr<JSDialogCallbackImpl> cb = new JSDialogCallbackImpl(
        [dialog, browser, open](bool success, const CefString& text) {
            // Before answerDialog(), so that what unloadAnswered() sets off no longer finds this
            // dialog counted: with one dialog open, the count is already 0 by then.
            --*open;
            answerDialog(dialog, *browser, success, text);
        },
        engineAnswer(type),
        browser, true);
    // The task runs after the signal, when WebKit's strings may have changed or gone, so it
    // carries these instead of the pointers. A null becomes an empty text.
    const CefString messageText = message ? message : "";
    const CefString defaultPrompt = defaultText ? defaultText : "";
    const CefString originUrl = origin ? origin : "";
    GtkWidget* view = GTK_WIDGET(view_);
    later_([browser, view, cb, type, originUrl, messageText, defaultPrompt] {
        askClient(*browser, view, cb, type, originUrl, messageText, defaultPrompt);
    });
}

}  // namespace cef_engine
