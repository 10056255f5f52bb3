// The task queue of one engine thread: immediate and delayed tasks ordered by due time (monotonic
// clock), ties in posting order. The owning thread runs it with run(); any thread posts.
// close() refuses further posts; the owner then releases what is still queued with
// releasePending(), so tasks die on their own thread without running.
// Thread: post/quit/close/wake from any thread; run/releasePending on the owning thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/cef/cef_task.h"

namespace cef_engine {

class TaskQueue {
public:
    explicit TaskQueue(CefThreadId id);
    ~TaskQueue();

    CefThreadId id() const { return id_; }
    // False when the queue is closed; the task is then released unrun.
    bool post(CefRefPtr<CefTask> task, int64_t delayMs);
    // Runs tasks until quit() (after the current task) or close().
    void run();
    void quit();
    void close();
    bool closed() const;
    void releasePending();

    void setOwner(std::thread::id owner) { owner_.store(owner); }
    bool isOwner() const { return owner_.load() == std::this_thread::get_id(); }

    // Called on the owning thread at every turn of run(), and once more when wake() is called:
    // how another layer's thread-bound queue is drained inside this loop.
    void setTurnHook(std::function<void()> hook);
    void wake();
    // Replaces the owning thread's idle wait: `wait(ms)` sleeps at most ms (-1: until woken) and
    // does its own work (the network's sockets); `wakeup` ends such a sleep from any thread and is
    // called by post, quit and close. Null restores the plain wait.
    void setWaiter(std::function<void(int64_t)> wait, std::function<void()> wakeup);

private:
    typedef std::chrono::steady_clock Clock;
    typedef std::pair<Clock::time_point, uint64_t> Key;

    const CefThreadId id_;
    std::atomic<std::thread::id> owner_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<Key, CefRefPtr<CefTask>> tasks_;
    uint64_t seq_ = 0;
    bool quit_ = false;
    bool closed_ = false;
    bool woken_ = false;
    std::function<void()> turnHook_;
    std::function<void(int64_t)> wait_;
    std::function<void()> wakeup_;
    Clock::time_point lastWait_;
};

// A dedicated engine thread (FILE, IO) running its own queue.
class EngineThread {
public:
    explicit EngineThread(CefThreadId id);
    // Stops the thread: refuses posts, lets the running task finish, releases the rest, joins.
    ~EngineThread();
    const std::shared_ptr<TaskQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<TaskQueue> queue_;
    std::thread thread_;
};

// Registers the queue under its id so CefPostTask finds it; null removes the registration.
void registerQueue(CefThreadId id, std::shared_ptr<TaskQueue> queue);
std::shared_ptr<TaskQueue> findQueue(CefThreadId id);

// Runs an engine callback; an exception escaping it is logged at ERROR with its text and `what`
// and the callback counts as not having done anything. True when it returned normally.
bool guardedCall(const char* what, const std::function<void()>& f);

}  // namespace cef_engine
