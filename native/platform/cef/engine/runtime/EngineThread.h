// A dedicated engine thread (FILE, IO) running its own queue from construction to destruction.
// Thread: construct and destroy on one thread (the browser's UI thread).
#pragma once

#include <memory>
#include <thread>

#include "cef/engine/runtime/TaskQueue.h"

namespace cef_engine {

class EngineThread {
public:
    explicit EngineThread(CefThreadId id);
    // Stops the thread: refuses posts, lets the running task finish, releases the rest, joins.
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    const std::shared_ptr<TaskQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<TaskQueue> queue_;
    std::thread thread_;
};

}  // namespace cef_engine
