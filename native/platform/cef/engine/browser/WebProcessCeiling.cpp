/*
 * Polls a page's web process from a GLib timeout and reports each new pid found holding more than
 * the fixed ceiling.
 */
#include "cef/engine/browser/WebProcessCeiling.h"

#include <glib.h>

#include "cef/engine/runtime/ProcessFacts.h"

namespace cef_engine {

WebProcessCeiling::WebProcessCeiling(std::function<int()> webProcess, int64_t ceilingBytes,
                                     std::function<void()> passed)
    : webProcess_(std::move(webProcess)), ceilingBytes_(ceilingBytes), passed_(std::move(passed)) {
    source_ = g_timeout_add(kCeilingPollMs, &WebProcessCeiling::onPoll, this);
}

WebProcessCeiling::~WebProcessCeiling() {
    // The timeout holds a raw pointer to this object, so it must not outlive it.
    if (source_) g_source_remove(source_);
}

int WebProcessCeiling::onPoll(void* self) {
    WebProcessCeiling* watch = static_cast<WebProcessCeiling*>(self);
    const int pid = watch->webProcess_ ? watch->webProcess_() : 0;
    if (pid > 0 && pid != watch->told_ && anonymousBytes(pid) > watch->ceilingBytes_) {
        watch->told_ = pid;
        watch->passed_();
    }
    // Polling goes on after a report, because a replacement process with another pid is judged
    // afresh.
    return G_SOURCE_CONTINUE;
}

}  // namespace cef_engine
