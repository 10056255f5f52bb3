/*
 * Builds a modal GTK dialog and passes its answer to the script dialog callback.
 * showScriptDialog() returns without waiting; the answer comes later through onResponse(), which
 * calls Continue() and destroys the dialog. Both use one Shown, whose lifetime is tied to the
 * dialog.
 */
#include "cef/engine/browser/ScriptDialogWindow.h"

#include <gtk/gtk.h>

namespace cef_engine {
namespace {

struct Shown {
    CefRefPtr<CefJSDialogCallback> callback;
    // Set for a prompt only; the dialog's message area owns the widget.
    GtkWidget* entry = nullptr;
};

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
    Shown* shown = static_cast<Shown*>(data);
    // Any other response counts as a refusal, also the GTK_RESPONSE_DELETE_EVENT that closing the
    // dialog gives.
    const bool success = response == GTK_RESPONSE_OK;
    const CefString text = shown->entry && success ? gtk_entry_get_text(GTK_ENTRY(shown->entry)) : "";
    // Comes before the destroy, which can free shown and the entry.
    shown->callback->Continue(success, text);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void showScriptDialog(GtkWidget* over, ScriptDialogKind kind, const CefString& message, const CefString& defaultText,
                      CefRefPtr<CefJSDialogCallback> callback) {
    GtkWidget* top = over ? gtk_widget_get_toplevel(over) : nullptr;
    // gtk_widget_get_toplevel() returns the topmost widget even when that is no window, so this is
    // checked before the cast.
    GtkWindow* parent = top && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
    const bool asks = kind != ScriptDialogKind::Alert;
    // The message goes in through "%s", so a percent sign in the page's text is not taken as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                               "%s", message.ToString().c_str());
    if (asks)
        gtk_dialog_add_button(GTK_DIALOG(dialog), kind == ScriptDialogKind::BeforeUnload ? "_Stay" : "_Cancel",
                              GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), kind == ScriptDialogKind::BeforeUnload ? "_Leave" : "_OK",
                          GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    Shown* shown = new Shown{callback, nullptr};
    if (kind == ScriptDialogKind::Prompt) {
        shown->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(shown->entry), defaultText.ToString().c_str());
        // Enter in the field then gives the default response, OK.
        gtk_entry_set_activates_default(GTK_ENTRY(shown->entry), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                          shown->entry);
    }
    // Freed with the dialog, also when its window takes it along unanswered.
    g_object_set_data_full(G_OBJECT(dialog), "engine-script-dialog", shown,
                           [](gpointer data) { delete static_cast<Shown*>(data); });
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), shown);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace cef_engine
