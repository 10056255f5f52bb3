#include "cef/engine/browser/MemoryCeiling.h"

#include <glib.h>

#include <algorithm>

#include "cef/engine/browser/MemoryLimits.h"
#include "cef/engine/runtime/ProcessFacts.h"

namespace cef_engine {

int64_t pollAfterMs(int64_t heldBytes, int64_t ceilingBytes) {
    const int64_t room = ceilingBytes - std::max<int64_t>(heldBytes, 0);
    if (room <= 0) return kMinCeilingPollMs;
    // In milliseconds, rounded down: the reading comes no later than the process could get there.
    const int64_t ms = room / (kMaxGrowthBytesPerSecond / 1000);
    return std::clamp<int64_t>(ms, kMinCeilingPollMs, kMaxCeilingPollMs);
}

MemoryCeiling::MemoryCeiling(std::function<long()> process, int64_t ceilingBytes, std::function<void()> passed)
    : process_(std::move(process)), ceilingBytes_(ceilingBytes), passed_(std::move(passed)) {
    schedule(kMinCeilingPollMs);
}

MemoryCeiling::~MemoryCeiling() {
    if (source_) g_source_remove(source_);
}

void MemoryCeiling::schedule(int64_t ms) { source_ = g_timeout_add(static_cast<guint>(ms), &MemoryCeiling::onPoll, this); }

int MemoryCeiling::onPoll(void* self) {
    MemoryCeiling* watch = static_cast<MemoryCeiling*>(self);
    const long pid = watch->process_ ? watch->process_() : 0;
    const int64_t held = pid > 0 ? anonymousBytes(pid) : -1;
    // Before the call, which may end the watch with its owner.
    watch->schedule(pollAfterMs(held, watch->ceilingBytes_));
    if (pid > 0 && pid != watch->told_ && held > watch->ceilingBytes_) {
        watch->told_ = pid;
        watch->passed_();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace cef_engine
