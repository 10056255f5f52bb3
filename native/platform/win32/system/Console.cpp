#include "win32/system/Console.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <mutex>
#include <vector>

#include "win32/base/LastError.h"

namespace {

struct Watched {
    int signal;
    DWORD ctrlType;
};
const Watched kWatched[] = {{SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_LOGOFF_EVENT}};

std::mutex g_mutex;
std::vector<PHANDLER_ROUTINE> g_routines;   // oldest first
std::vector<guint> g_sources;               // one per watched signal while any routine is added

// The signal's default action, at once: the end a process without routines would have had.
void endAsTheSignalWould(int signal) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

gboolean onSignal(gpointer data) {
    const Watched& watched = *static_cast<const Watched*>(data);
    std::vector<PHANDLER_ROUTINE> routines;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        routines = g_routines;
    }
    // Outside the lock: a routine may add or remove routines.
    for (auto routine = routines.rbegin(); routine != routines.rend(); ++routine) {
        if ((*routine)(watched.ctrlType))
            return G_SOURCE_CONTINUE;
    }
    endAsTheSignalWould(watched.signal);
    return G_SOURCE_CONTINUE;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
    if (!routine)
        return Win32::failWith(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (add) {
        g_routines.push_back(routine);
        if (g_sources.empty()) {
            for (const Watched& watched : kWatched)
                g_sources.push_back(g_unix_signal_add(watched.signal, onSignal, const_cast<Watched*>(&watched)));
        }
        return TRUE;
    }
    for (auto entry = g_routines.rbegin(); entry != g_routines.rend(); ++entry) {
        if (*entry != routine)
            continue;
        g_routines.erase(std::next(entry).base());
        if (g_routines.empty()) {
            // GLib puts each signal's default action back once nothing watches it.
            for (guint source : g_sources)
                g_source_remove(source);
            g_sources.clear();
        }
        return TRUE;
    }
    return Win32::failWith(ERROR_INVALID_PARAMETER);
}
