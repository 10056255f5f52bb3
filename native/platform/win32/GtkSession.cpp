#include "win32/GtkSession.h"

#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtGlobal>
#include <atomic>

namespace Win32::GtkSession {
namespace {

std::atomic<int> g_state{0};  // 0 not tried, 1 available, -1 no display

gboolean runWork(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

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

}  // namespace Win32::GtkSession
