/*
 * Carries a task from any thread to the thread that owns a queue. CefPostTask looks the queue up
 * in a registry guarded by its own mutex, and post() files the task under its due time. run() then
 * loops on the owning thread: each turn it calls the turn hook, polls the waiter if that is
 * overdue, and either executes one due task or sleeps. One mutex guards the queue's state, and
 * run() drops it around every callback, so callbacks may post, quit or run a nested loop.
 */
#include "platform/cef/engine/TaskQueue.h"

#include <exception>
#include <vector>

#include "platform/cef/engine/EngineLog.h"

namespace cef_engine {

TaskQueue::TaskQueue(CefThreadId id) : id_(id) {}

TaskQueue::~TaskQueue() { releasePending(); }

bool TaskQueue::post(CefRefPtr<CefTask> task, int64_t delayMs) {
    if (!task) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!closed_) {
            // Negative delays count as 0. The sequence number keeps keys unique, so two tasks due
            // at the same instant both stay in the map, in posting order.
            Key key(Clock::now() + std::chrono::milliseconds(delayMs > 0 ? delayMs : 0), seq_++);
            tasks_.emplace(key, std::move(task));
            cv_.notify_one();
            // Called with mutex_ held, so wakeup_ must not call back into this queue.
            if (wakeup_) wakeup_();
            return true;
        }
    }
    // Released here, outside the lock: its destructor may post again (and be refused).
    task = nullptr;
    return false;
}

void TaskQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closed_) {
        if (quit_) {
            // Consuming the flag lets run() be entered again, and makes a quit() inside a nested
            // run() end only that inner loop.
            quit_ = false;
            return;
        }
        if (turnHook_) {
            // Cleared before the hook runs, so a wake() arriving during it stays set and forces
            // another turn instead of a sleep.
            woken_ = false;
            std::function<void()> hook = turnHook_;
            lock.unlock();
            guardedCall("message pump", hook);
            lock.lock();
            if (quit_ || closed_) continue;
        }
        auto now = Clock::now();
        if (wait_ && now - lastWait_ > std::chrono::milliseconds(10)) {
            // A busy queue still gives the waiter's work its turn.
            std::function<void(int64_t)> wait = wait_;
            lastWait_ = now;
            lock.unlock();
            guardedCall("waiter", [&] { wait(0); });
            lock.lock();
            continue;
        }
        if (!tasks_.empty() && tasks_.begin()->first.first <= now) {
            CefRefPtr<CefTask> task = std::move(tasks_.begin()->second);
            tasks_.erase(tasks_.begin());
            lock.unlock();
            guardedCall("task", [&task] { task->Execute(); });
            // Drops the reference before relocking, because a task's destructor may post and would
            // deadlock on mutex_.
            task = nullptr;
            lock.lock();
            continue;
        }
        if (woken_) continue;
        if (wait_) {
            int64_t ms = -1;
            // The cast truncates, so 1 is added to avoid waking early: a task due in 2.7 ms gives
            // 2 + 1 = 3.
            if (!tasks_.empty())
                ms = std::chrono::duration_cast<std::chrono::milliseconds>(tasks_.begin()->first.first - now).count() + 1;
            std::function<void(int64_t)> wait = wait_;
            lock.unlock();
            guardedCall("waiter", [&] { wait(ms); });
            lock.lock();
            lastWait_ = Clock::now();
            continue;
        }
        if (tasks_.empty())
            cv_.wait(lock);
        else
            cv_.wait_until(lock, tasks_.begin()->first.first);
    }
}

void TaskQueue::quit() {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    cv_.notify_all();
    if (wakeup_) wakeup_();
}

void TaskQueue::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    cv_.notify_all();
    if (wakeup_) wakeup_();
}

bool TaskQueue::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void TaskQueue::releasePending() {
    // Declared outside the locked block, so the tasks are destroyed after mutex_ is released.
    std::map<Key, CefRefPtr<CefTask>> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending.swap(tasks_);
    }
}

void TaskQueue::setTurnHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    turnHook_ = std::move(hook);
    cv_.notify_all();
}

void TaskQueue::setWaiter(std::function<void(int64_t)> wait, std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(mutex_);
    wait_ = std::move(wait);
    wakeup_ = std::move(wakeup);
}

void TaskQueue::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!turnHook_) return;
    woken_ = true;
    cv_.notify_all();
}

EngineThread::EngineThread(CefThreadId id) : queue_(std::make_shared<TaskQueue>(id)) {
    std::shared_ptr<TaskQueue> q = queue_;
    thread_ = std::thread([q] {
        q->setOwner(std::this_thread::get_id());
        q->run();
        q->releasePending();
    });
}

EngineThread::~EngineThread() {
    // Closing first makes run() return so that join() can finish; the destructor must therefore
    // not run on the engine thread itself.
    queue_->close();
    thread_.join();
}

namespace {
std::mutex g_registryMutex;
std::shared_ptr<TaskQueue> g_queues[TID_RENDERER + 1];
}  // namespace

void registerQueue(CefThreadId id, std::shared_ptr<TaskQueue> queue) {
    // Outlives the lock, so dropping the last reference to a replaced queue destroys its tasks
    // without g_registryMutex held.
    std::shared_ptr<TaskQueue> old;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    old.swap(g_queues[id]);
    g_queues[id] = std::move(queue);
}

std::shared_ptr<TaskQueue> findQueue(CefThreadId id) {
    if (static_cast<int>(id) < 0 || id > TID_RENDERER) return nullptr;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // The returned copy keeps the queue alive for the caller even if it is unregistered meanwhile.
    return g_queues[id];
}

bool guardedCall(const char* what, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        log(LOGSEVERITY_ERROR, std::string("exception escaped a ") + what + ": " + e.what());
    } catch (...) {
        log(LOGSEVERITY_ERROR, std::string("exception escaped a ") + what + ": unknown exception");
    }
    return false;
}

}  // namespace cef_engine

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
    return CefPostDelayedTask(threadId, std::move(task), 0);
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64 delay_ms) {
    std::shared_ptr<cef_engine::TaskQueue> queue = cef_engine::findQueue(threadId);
    if (!queue) return false;  // the task is released by our parameter's destructor
    return queue->post(std::move(task), delay_ms);
}

bool CefCurrentlyOn(CefThreadId threadId) {
    std::shared_ptr<cef_engine::TaskQueue> queue = cef_engine::findQueue(threadId);
    return queue && queue->isOwner();
}

extern "C" int cef_currently_on(cef_thread_id_t threadId) { return CefCurrentlyOn(threadId) ? 1 : 0; }
