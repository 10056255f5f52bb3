/*
 * Shows a message dialog and waits inside runModal until it is answered. MessageBoxW records the
 * question and takes a scripted answer under g_boxMutex, and lets the lock go before the dialog
 * opens, as the wait may be long. A response and a destroyed dialog both lead to finish, which
 * ends the wait once. The Box that links them lives on the stack of MessageBoxW.
 */
#include "win32/windows/MessageBox.h"

#include <gtk/gtk.h>

#include <functional>
#include <mutex>
#include <utility>

#include "text/Utf.h"
#include "win32/windows/GtkSession.h"

namespace Win32 {
namespace {

std::mutex g_boxMutex;
std::vector<AskedMessageBox> g_asked;  // guarded by g_boxMutex
int g_scriptedAnswers = 0;             // guarded by g_boxMutex

std::string utf8(LPCWSTR text) { return *Text::utf32ToUtf8(text ? text : L"", Text::IllFormed::Replace); }

struct Box {
    std::function<void()> finished;
};

// Emptying finished before the call makes a second finish do nothing. The box must not be touched
// after the call, as MessageBoxW may then return and end it.
void finish(Box& box) {
    if (box.finished)
        std::exchange(box.finished, nullptr)();
}

void onResponse(GtkDialog* dialog, gint, gpointer data) {
    Box& box = *static_cast<Box*>(data);
    // Disconnected first, or the destroy below would reach onDestroy and finish the box from
    // there. The response code is not looked at, as every answer counts as OK.
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    finish(box);
}

// Reached when the dialog goes without a response, as when its parent is destroyed; without it the
// wait would not end.
void onDestroy(GtkWidget*, gpointer data) { finish(*static_cast<Box*>(data)); }

GtkWidget* openBox(HWND owner, const std::string& text, const std::string& caption, UINT type, bool scripted, Box& box) {
    // The text passes through "%s", so a percent sign in it is shown and not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(GtkSession::windowOf(owner),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               (type & MB_ICONERROR) ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    // As Windows places a box that has no owner: in the middle of the screen, not where a window
    // manager's own rule would put a window it knows nothing of.
    if (!GtkSession::windowOf(owner))
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &box);
    g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), &box);
    gtk_window_present(GTK_WINDOW(dialog));
    // The response signal runs at once, so a scripted box is finished before this function
    // returns. The handlers must therefore be connected by now.
    if (scripted)
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return dialog;
}

}  // namespace

std::vector<AskedMessageBox> takeAskedMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    return std::exchange(g_asked, {});
}

void answerNextMessageBox() {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    ++g_scriptedAnswers;
}

}  // namespace Win32

INT MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(Win32::g_boxMutex);
        Win32::g_asked.push_back({owner, caption ? caption : L"", text ? text : L"", type});
        // Taken when the box is asked for, so an answer is used up even if no box can be shown.
        if (Win32::g_scriptedAnswers > 0) {
            --Win32::g_scriptedAnswers;
            scripted = true;
        }
    }
    const std::string body = Win32::utf8(text);
    const std::string title = Win32::utf8(caption);
    bool shown = false;
    Win32::Box box;
    // Capturing locals by reference works because runModal returns only after finished, or without
    // calling this function at all, which leaves shown false and the result 0.
    Win32::GtkSession::runModal([&](std::function<void()> finished) {
        shown = true;
        box.finished = std::move(finished);
        GtkWidget* dialog = Win32::openBox(owner, body, title, type, scripted, box);
        // Closed as its window's close button closes it.
        return [dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT); };
    });
    return shown ? IDOK : 0;
}
