/*
 * Passes messages to the callbacks enabled for registered packages. Between open and close a
 * package is registered first, then given a callback. Changes take the mutex exclusively while
 * report shares it, so reports can run in parallel but none overlaps a change.
 */
#include "gnsdk/Log.h"

#include <cstdio>
#include <mutex>

namespace gnsdk {
namespace {

thread_local bool t_insideCallback = false;

struct CallbackScope {
    CallbackScope() { t_insideCallback = true; }
    // Can clear the flag outright instead of restoring it, because report returns early when it is
    // set and scopes never nest on a thread.
    ~CallbackScope() { t_insideCallback = false; }
};

}  // namespace

Log& Log::instance() {
    static Log log;
    return log;
}

void Log::open() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    open_ = true;
}

void Log::close() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    open_ = false;
    packages_.clear();
    sinks_.clear();
}

gnsdk_error_t Log::registerPackage(uint32_t id, const char* name) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (!open_) return GNSDK_ERR_NOT_INITIALIZED;
    packages_[id] = name;
    return GNSDK_SUCCESS;
}

gnsdk_error_t Log::enableCallback(gnsdk_logging_callback_fn* callback, void* data, uint32_t package, uint32_t mask) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (!open_) return GNSDK_ERR_NOT_INITIALIZED;
    if (!packages_.count(package)) return GNSDK_ERR_UNKNOWN_PACKAGE;
    sinks_[package] = Sink{callback, data, mask};
    return GNSDK_SUCCESS;
}

void Log::report(uint32_t level, const char* format, ...) {
    if (t_insideCallback) return;
    bool taken = false;
    {
        // Held while the callbacks run, which is what makes close wait for them.
        std::shared_lock<std::shared_mutex> lock(mutex_);
        CallbackScope scope;
        for (const auto& [package, sink] : sinks_) {
            if (!(sink.mask & level)) continue;
            va_list args;
            // Started afresh for each sink, since a callback that reads the arguments uses up the
            // list.
            va_start(args, format);
            sink.callback(sink.data, package, level, format, args);
            va_end(args);
            taken = true;
        }
    }
    if (taken || level != GNSDK_LOG_LEVEL_ERROR) return;
    va_list args;
    va_start(args, format);
    std::fputs("fingerprint: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

bool Log::insideCallback() { return t_insideCallback; }

}  // namespace gnsdk
