#pragma once
// The layer's messages: the logging packages the caller registers, the callbacks it enables for
// them, and the reporting of a message to every callback whose filter takes its level.
// Callbacks are called outside the manager's lock, so one may call the layer back; they run
// concurrently on the threads that report, and closing the log waits for those in flight, so no
// callback runs after the manager has shut down.
// Thread: any.

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

#include "gnsdk/gnsdk.h"

namespace gnsdk {

class Log {
public:
    static Log& instance();

    // Registration is open from the manager's initialisation to its shutdown.
    void open();
    // Forgets every package and callback; waits for callbacks running on other threads.
    void close();

    gnsdk_error_t registerPackage(uint32_t id, const char* name);
    gnsdk_error_t enableCallback(gnsdk_logging_callback_fn* callback, void* data, uint32_t package, uint32_t mask);

    // Reports a message. Dropped when the calling thread is inside a callback already. A message
    // of level ERROR that no callback takes goes to standard error.
    void report(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // True on a thread that runs a callback; calls that would wait for callbacks are refused there.
    static bool insideCallback();

private:
    struct Sink {
        gnsdk_logging_callback_fn* callback;
        void* data;
        uint32_t mask;
    };
    std::shared_mutex mutex_;
    bool open_ = false;
    std::map<uint32_t, std::string> packages_;
    std::map<uint32_t, Sink> sinks_;
};

}  // namespace gnsdk
