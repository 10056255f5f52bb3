/*
 * Runs posted tasks one by one, in the order they were posted, on a thread that sleeps while the
 * queue is empty. The mutex guards the queue and the stop flag and is released while a task runs,
 * so a task may post another.
 */
#include "bass/SyncDispatcher.h"

namespace bass {

SyncDispatcher& SyncDispatcher::instance() {
    static SyncDispatcher dispatcher;
    return dispatcher;
}

SyncDispatcher::SyncDispatcher() : thread_([this] { run(); }) {}

SyncDispatcher::~SyncDispatcher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A proc that ends the process runs this destructor on the dispatcher's own thread.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void SyncDispatcher::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SyncDispatcher::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Stopping comes before waiting tasks: those not yet begun are dropped.
        if (stopping_) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        // What the task captured is destroyed while the lock is off, so a destructor there may
        // post too.
        task = nullptr;
        lock.lock();
    }
}

}  // namespace bass
