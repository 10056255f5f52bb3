#include "bass/Log.h"

#include <cstdio>
#include <mutex>

namespace bass {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}

}  // namespace

void logLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sink()) {
        sink()(text);
        return;
    }
    std::fprintf(stderr, "audio: %s\n", text.c_str());
}

void setLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace bass
