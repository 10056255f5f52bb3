#include "win32/windows/GtkSession.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace Win32::GtkSession {
namespace {

std::atomic<int> g_state{0};  // 0 not tried, 1 available, -1 no display

gboolean runWork(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// What runModal shows now, by a number of its own; GTK thread only.
std::map<unsigned, CloseModal> g_shownModals;
unsigned g_lastModal = 0;

// Starts one modal thing on the GTK thread and keeps how to close it until it has finished.
void startModal(const std::function<CloseModal(std::function<void()>)>& start, std::function<void()> finished) {
    const unsigned number = ++g_lastModal;
    auto ended = std::make_shared<bool>(false);
    CloseModal close = start([number, ended, finished = std::move(finished)] {
        *ended = true;
        g_shownModals.erase(number);
        finished();
    });
    if (!*ended && close)
        g_shownModals.emplace(number, std::move(close));
}

}  // namespace

bool onGtkThread() { return syscall(SYS_gettid) == getpid(); }

bool available() {
    const int state = g_state.load();
    if (state != 0 || !onGtkThread())
        return state > 0;
    // Only the main thread gets here, so the answer is decided once.
    const bool ok = gtk_init_check(nullptr, nullptr);
    g_state.store(ok ? 1 : -1);
    if (!ok)
        qWarning("win32: no display, windows, menus and dialogs stay modelled only");
    return ok;
}

void runOnGtkThread(std::function<void()> work) {
    if (onGtkThread()) {
        work();
        return;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, runWork, new std::function<void()>(std::move(work)), deleteWork);
}

bool iterateUntil(const std::function<bool()>& done, int timeoutMs) {
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    // Wakes the blocking iteration at the deadline when nothing else does.
    const guint timer = g_timeout_add(guint(timeoutMs), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(timer);
    return done();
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

void runModal(const std::function<CloseModal(std::function<void()> finished)>& start) {
    if (onGtkThread()) {
        if (!available())
            return;
        auto done = std::make_shared<bool>(false);
        startModal(start, [done] { *done = true; });
        while (!*done)
            g_main_context_iteration(nullptr, TRUE);
        return;
    }
    struct Wait {
        std::function<CloseModal(std::function<void()>)> start;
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
            if (available())
                startModal(wait->start, finished);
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

void closeModals() {
    runOnGtkThread([] {
        // A closing may finish others, or show something new that this call does not close.
        const std::map<unsigned, CloseModal> shown = g_shownModals;
        for (const auto& [number, close] : shown)
            if (g_shownModals.count(number))
                close();
    });
}

}  // namespace Win32::GtkSession
