/*
 * One mutex guards the teller and the told flag, which together decide whether a report tells.
 */
#include "Util/src/DiskFull.h"

#include <mutex>

namespace Vorlyn {
namespace DiskFull {

namespace {

std::mutex g_mutex;
Teller g_teller;      // guarded by g_mutex
bool g_told = false;  // guarded by g_mutex

}  // namespace

void setTeller(Teller teller) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_teller = std::move(teller);
}

bool report(const QString& path) {
    Teller teller;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_told || !g_teller)
            return false;
        // Set under the lock that tested it, so of two simultaneous reports only one tells.
        g_told = true;
        teller = g_teller;
    }
    // Runs on a copy, unlocked, so the teller may call setTeller without deadlock.
    teller(path);
    return true;
}

void forgetTelling() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_told = false;
}

}  // namespace DiskFull
}  // namespace Vorlyn
