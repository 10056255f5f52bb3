/*
 * Owns a GTK window from construction to destruction and turns a request to close it into a call
 * of closeRequested_, leaving the window standing until this object is destroyed.
 */
#include "cef/engine/browser/TopWindow.h"

#include <gtk/gtk.h>

namespace cef_engine {
namespace {

constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer closeRequested) {
    (*static_cast<std::function<void()>*>(closeRequested))();
    return TRUE;  // the close sequence destroys the window
}

}  // namespace

TopWindow::TopWindow(const CefWindowInfo& info, GtkWidget* content, std::function<void()> closeRequested)
    : closeRequested_(std::move(closeRequested)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), info.window_name.ToString().c_str());
    // Both sides must be positive: 800x0 gets 1024x768, and its position is not used.
    const bool sized = info.width > 0 && info.height > 0;
    gtk_window_set_default_size(GTK_WINDOW(window_), sized ? info.width : kDefaultWidth,
                                sized ? info.height : kDefaultHeight);
    if (sized) gtk_window_move(GTK_WINDOW(window_), info.x, info.y);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), &closeRequested_);
    gtk_container_add(GTK_CONTAINER(window_), content);
    gtk_widget_show_all(window_);
}

TopWindow::~TopWindow() {
    // Disconnected first, since the handler's data points into this object.
    g_signal_handlers_disconnect_by_data(window_, &closeRequested_);
    gtk_widget_destroy(window_);
}

// Raises delete-event, so this too ends in closeRequested_ and not in a destroyed window.
void TopWindow::close() { gtk_window_close(GTK_WINDOW(window_)); }

}  // namespace cef_engine
