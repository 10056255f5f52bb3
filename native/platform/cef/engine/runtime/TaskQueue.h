// The task queue of one engine thread: immediate and delayed tasks ordered by due time on the
// engine clock, ties in posting order. The owning thread runs it with run(); any thread posts.
// close() refuses further posts; the owner then releases what is still queued with
// releasePending(), so tasks die on their own thread without running. dropPending() does the same
// to what is queued at that moment while the queue goes on taking and running new posts.
// Thread: post/quit/close/wake/dropPending from any thread; run/releasePending on the owning
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cef/cef_task.h"
#include "cef/engine/runtime/EngineClock.h"

namespace cef_engine {

class TaskQueue {
public:
    TaskQueue(CefThreadId id, std::shared_ptr<EngineClock> clock = engineClock());
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    typedef EngineClock::TimePoint TimePoint;
    // Names one queued task: its due time and its place in the posting order.
    typedef std::pair<TimePoint, uint64_t> Key;

    CefThreadId id() const { return id_; }
    // False when the queue is closed; the task is then released unrun. `key`, when given, names
    // the task for withdraw().
    bool post(CefRefPtr<CefTask> task, int64_t delayMs, Key* key = nullptr);
    // Takes the task `key` names off the queue and releases it unrun, on the calling thread; false
    // when it is no longer queued (it ran, or was released). A timer whose work ended early is
    // withdrawn so that it does not wake an idle thread for nothing.
    bool withdraw(const Key& key);
    // Runs tasks until quit() (after the current task) or close(). The loop never sleeps past the
    // next due task.
    void run();
    void quit();
    void close();
    bool closed() const;
    void releasePending();
    // Every task queued now is released without running, on the owning thread at the next turn of
    // run() (the task running meanwhile finishes); tasks posted afterwards run as usual.
    void dropPending();

    void setOwner(std::thread::id owner) { owner_.store(owner); }
    bool isOwner() const { return owner_.load() == std::this_thread::get_id(); }

    // Called on the owning thread at every turn of run(), and once more when wake() is called:
    // how another layer's thread-bound queue is drained inside this loop.
    void setTurnHook(std::function<void()> hook);
    void wake();
    // Replaces the owning thread's idle sleep: `wait(ms)` sleeps at most ms (-1: until woken) and
    // does its own work (the network's sockets, a toolkit's events); `wakeup` ends such a sleep
    // from any thread and is called by post, quit, close, wake, setTurnHook and a moving clock.
    // Null restores the plain sleep. False (nothing changes) on a queue another loop drives.
    bool setWaiter(std::function<void(int64_t)> wait, std::function<void()> wakeup);

    // Hands the queue to another loop of the owning thread (GLibQueueSource) in place of run():
    // `wakeup` is called from any thread whenever the queue has something new (the same moments as
    // a waiter's wakeup), and the loop then asks readyInMs() and calls runDue(). For good: no
    // waiter can be set afterwards.
    void driveFrom(std::function<void()> wakeup);
    // The real milliseconds until the queue has work for runDue(): 0 now, -1 not until woken. A
    // quit is not work: the driving loop asks quitRequested() for it.
    int64_t readyInMs() const;
    // One turn on the owning thread: releases what dropPending took, runs the turn hook, then the
    // tasks due now that were posted before the turn began, so a task that posts itself again
    // lets the driving loop's other sources have their turn. Stops at quit() or close().
    void runDue();
    bool quitRequested() const;
    // True once for each quit(): the driving loop ends its run.
    bool takeQuit();

private:
    // Wakes the sleeping loop so it looks at the clock again. REQUIRES: mutex_ held.
    void notifyLocked();
    // The steps of a turn, each with the lock held by `lock` on entry and exit and released while
    // client code runs: the tasks dropPending took are released, the turn hook runs, the first
    // queued task runs (REQUIRES: one is queued).
    void releaseDropped(std::unique_lock<std::mutex>& lock);
    void runTurnHook(std::unique_lock<std::mutex>& lock);
    void runFirstTask(std::unique_lock<std::mutex>& lock);

    const CefThreadId id_;
    const std::shared_ptr<EngineClock> clock_;
    std::atomic<std::thread::id> owner_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable cv_;
    std::map<Key, CefRefPtr<CefTask>> tasks_;
    // Taken off the queue by dropPending, waiting to be released on the owning thread.
    std::map<Key, CefRefPtr<CefTask>> dropped_;
    uint64_t seq_ = 0;
    bool quit_ = false;
    bool closed_ = false;
    bool woken_ = false;
    bool driven_ = false;
    std::function<void()> turnHook_;
    std::function<void(int64_t)> wait_;
    std::function<void()> wakeup_;
    // When the waiter last had its turn, in real time: a busy queue still lets the network's
    // sockets be served however the engine clock moves.
    std::chrono::steady_clock::time_point lastWait_;
};

}  // namespace cef_engine
