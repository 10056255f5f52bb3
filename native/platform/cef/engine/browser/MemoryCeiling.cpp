/*
 * Polls the memory of watched processes from one shared GLib timer and calls a watch's callback
 * once its process passes the ceiling. A new watch joins the shared list and asks for an early
 * reading. A wake reads all watches, arms the timer for the soonest next reading, and only then
 * makes the calls. The list and timer have no lock, so all of this belongs on the main loop's
 * thread.
 */
#include "cef/engine/browser/MemoryCeiling.h"

#include <glib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "cef/engine/browser/MemoryLimits.h"
#include "cef/engine/runtime/ProcessFacts.h"

namespace cef_engine {

// An unknown process (-1) counts as holding nothing: a ceiling of 1728 MiB then leaves 1811939328
// bytes of room, which at 1073741 bytes a millisecond gives 1687 ms.
int64_t pollAfterMs(int64_t heldBytes, int64_t ceilingBytes) {
    const int64_t room = ceilingBytes - std::max<int64_t>(heldBytes, 0);
    if (room <= 0) return kMinCeilingPollMs;
    // In milliseconds, rounded down: the reading comes no later than the process could get there.
    const int64_t ms = room / (kMaxGrowthBytesPerSecond / 1000);
    return std::clamp<int64_t>(ms, kMinCeilingPollMs, kMaxCeilingPollMs);
}

namespace {

// The watches of this program and their one timer, on TID_UI.
struct Watches {
    std::vector<MemoryCeiling*> all;
    unsigned source = 0;
    // When the timer fires, on GLib's monotonic clock (microseconds).
    int64_t dueUs = 0;
    uint64_t serials = 0;
};

Watches& watches() {
    static Watches* const w = new Watches;
    return *w;
}

}  // namespace

MemoryCeiling::MemoryCeiling(std::function<long()> process, int64_t ceilingBytes, std::function<void()> passed)
    : process_(std::move(process)),
      ceilingBytes_(ceilingBytes),
      passed_(std::move(passed)),
      serial_(++watches().serials) {
    watches().all.push_back(this);
    schedule(kMinCeilingPollMs);
}

MemoryCeiling::~MemoryCeiling() {
    Watches& w = watches();
    w.all.erase(std::remove(w.all.begin(), w.all.end(), this), w.all.end());
    if (w.all.empty() && w.source) {
        g_source_remove(w.source);
        w.source = 0;
    }
}

void MemoryCeiling::schedule(int64_t ms) {
    Watches& w = watches();
    const int64_t due = g_get_monotonic_time() + ms * 1000;
    // A timer due sooner serves this request too; replacing it would delay another watch's
    // reading.
    if (w.source && w.dueUs <= due) return;
    if (w.source) g_source_remove(w.source);
    w.dueUs = due;
    w.source = g_timeout_add(static_cast<guint>(ms), &MemoryCeiling::onPoll, nullptr);
}

int64_t MemoryCeiling::read(bool* past) {
    const long pid = process_ ? process_() : 0;
    const int64_t held = pid > 0 ? anonymousBytes(pid) : -1;
    *past = pid > 0 && pid != told_ && held > ceilingBytes_;
    // Later polls skip this pid; a new process under another pid is told afresh.
    if (*past) told_ = pid;
    return pollAfterMs(held, ceilingBytes_);
}

int MemoryCeiling::onPoll(void*) {
    Watches& w = watches();
    // The firing source ends on return, so schedule must see none pending and arm a new one.
    w.source = 0;
    int64_t next = kMaxCeilingPollMs;
    std::vector<std::pair<MemoryCeiling*, uint64_t>> past;
    for (MemoryCeiling* watch : w.all) {
        bool passed = false;
        next = std::min(next, watch->read(&passed));
        if (passed) past.emplace_back(watch, watch->serial_);
    }
    // Before the calls, which may end watches with their owners (and make others).
    if (!w.all.empty()) schedule(next);
    for (const auto& told : past) {
        // The pointer is looked up before it is followed, because an earlier call may have
        // destroyed the watch.
        const auto it = std::find(w.all.begin(), w.all.end(), told.first);
        if (it != w.all.end() && (*it)->serial_ == told.second) (*it)->passed_();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace cef_engine
