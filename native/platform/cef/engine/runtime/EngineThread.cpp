/*
 * Gives a task queue a thread of its own for as long as the object lives.
 */
#include "cef/engine/runtime/EngineThread.h"

namespace cef_engine {

EngineThread::EngineThread(CefThreadId id) : queue_(std::make_shared<TaskQueue>(id)) {
    // The thread holds its own reference to the queue and touches no member of this object.
    std::shared_ptr<TaskQueue> q = queue_;
    thread_ = std::thread([q] {
        q->setOwner(std::this_thread::get_id());
        q->run();
        q->releasePending();
    });
}

EngineThread::~EngineThread() {
    queue_->close();
    thread_.join();
}

}  // namespace cef_engine
