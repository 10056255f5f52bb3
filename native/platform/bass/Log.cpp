#include "bass/Log.h"

#include <cstdio>
#include <mutex>

namespace bass {
namespace {

using Sink = std::function<void(const std::string&)>;

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

Sink& sink() {
    static Sink s;
    return s;
}

Sink& debugSink() {
    static Sink s;
    return s;
}

// A copy taken under the lock: the sink may log through code that reaches back into the layer.
Sink current(Sink& which) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    return which;
}

void replace(Sink& which, Sink s) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    which = std::move(s);
}

}  // namespace

void logLine(const std::string& text) {
    if (const Sink s = current(sink())) {
        s(text);
        return;
    }
    std::fprintf(stderr, "audio: %s\n", text.c_str());
}

void logDebug(const std::string& text) {
    if (const Sink s = current(debugSink()))
        s(text);
}

void setLogSink(Sink s) { replace(sink(), std::move(s)); }

void setDebugLogSink(Sink s) { replace(debugSink(), std::move(s)); }

}  // namespace bass
