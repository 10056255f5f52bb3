#include "win32/GtkSession.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Win32::Gtk {
namespace {

bool onGtkThread() { return getpid() == gettid(); }

}  // namespace

bool ready() {
    static const bool up = [] {
        if (gtk_init_check(nullptr, nullptr))
            return true;
        g_warning("win32: no display; menus and dialogs are not shown and answer nothing");
        return false;
    }();
    return up;
}

GtkWindow* windowOf(HWND window) {
    if (!window)
        return nullptr;
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at && !found; at = at->next)
        if (g_object_get_data(G_OBJECT(at->data), "win32-window") == window)
            found = GTK_WINDOW(at->data);
    g_list_free(windows);
    return found;
}

void runModal(const std::function<void(std::function<void()> finished)>& start) {
    if (onGtkThread()) {
        if (!ready())
            return;
        auto done = std::make_shared<bool>(false);
        start([done] { *done = true; });
        while (!*done)
            g_main_context_iteration(nullptr, TRUE);
        return;
    }
    struct Wait {
        std::function<void(std::function<void()>)> start;
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->start = start;
    // Attached to the default context explicitly: g_main_context_invoke would run the work right
    // here, on this thread, whenever the GTK thread is between two iterations.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            std::shared_ptr<Wait> wait = *static_cast<std::shared_ptr<Wait>*>(data);
            auto finished = [wait] {
                std::lock_guard<std::mutex> lock(wait->mutex);
                wait->done = true;
                wait->answered.notify_all();
            };
            if (ready())
                wait->start(finished);
            else
                finished();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Wait>(wait), [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
    std::unique_lock<std::mutex> lock(wait->mutex);
    wait->answered.wait(lock, [&] { return wait->done; });
}

}  // namespace Win32::Gtk
