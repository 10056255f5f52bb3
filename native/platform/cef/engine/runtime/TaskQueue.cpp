/*
 * Runs one thread's tasks from a map sorted by due time and then posting number, so the first
 * entry is the next to run. Two loops can drive it: run(), which sleeps by itself or through a
 * waiter, and an outside loop that pairs readyInMs() with runDue(). Both share the step helpers at
 * the end, and one mutex guards the state. Client code (tasks, the hook, the waiter) runs with
 * that mutex released, so every flag may have changed once it is locked again.
 */
#include "cef/engine/runtime/TaskQueue.h"

#include "cef/engine/runtime/GuardedCall.h"

namespace cef_engine {

TaskQueue::TaskQueue(CefThreadId id, std::shared_ptr<EngineClock> clock) : id_(id), clock_(std::move(clock)) {
    // The clock calls this when its time moves, so that a sleeping loop works out again what is
    // due.
    clock_->addSleeper(this, [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        notifyLocked();
    });
}

TaskQueue::~TaskQueue() {
    clock_->removeSleeper(this);
    releasePending();
}

void TaskQueue::notifyLocked() {
    cv_.notify_all();
    // Called with mutex_ held and the mutex is not recursive, so a wakeup that calls back into
    // this queue would deadlock.
    if (wakeup_) wakeup_();
}

bool TaskQueue::post(CefRefPtr<CefTask> task, int64_t delayMs, Key* posted) {
    if (!task) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!closed_) {
            // A negative delay counts as 0. Two immediate posts at the same clock time T get keys
            // (T, 7) and (T, 8), so they run in posting order and neither replaces the other in
            // the map.
            Key key(clock_->now() + std::chrono::milliseconds(delayMs > 0 ? delayMs : 0), seq_++);
            if (posted) *posted = key;
            tasks_.emplace(key, std::move(task));
            notifyLocked();
            return true;
        }
    }
    // Released here, outside the lock: its destructor may post again (and be refused).
    task = nullptr;
    return false;
}

bool TaskQueue::withdraw(const Key& key) {
    CefRefPtr<CefTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Sequence numbers are not reused, so the key of a task that already ran cannot match a
        // later one.
        auto it = tasks_.find(key);
        if (it == tasks_.end()) return false;
        task = std::move(it->second);
        tasks_.erase(it);
    }
    // Released here, outside the lock: its destructor may post again. A sleep that was to end at
    // its due time still ends then, finds nothing due and goes on sleeping.
    task = nullptr;
    return true;
}

// One step per turn, then back to the top to test the flags again. Dropped tasks go first, then
// quit, the hook, the waiter's share and one due task; the loop sleeps only when none of these had
// anything to do.
void TaskQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closed_) {
        if (!dropped_.empty()) {
            releaseDropped(lock);
            continue;
        }
        if (quit_) {
            // Cleared here so that a later run() can start; tasks still queued stay for it. It is
            // a flag and not a count, so two quits before this point end a single run.
            quit_ = false;
            return;
        }
        if (turnHook_) {
            runTurnHook(lock);
            if (quit_ || closed_) continue;
        }
        // With tasks of 1 ms each always due, the waiter is polled with wait(0) once more than 10
        // ms have passed since its last turn, instead of waiting for the queue to empty.
        if (wait_ && std::chrono::steady_clock::now() - lastWait_ > std::chrono::milliseconds(10)) {
            // A busy queue still gives the waiter's work its turn.
            std::function<void(int64_t)> wait = wait_;
            lastWait_ = std::chrono::steady_clock::now();
            lock.unlock();
            guardedCall("waiter", [&] { wait(0); });
            lock.lock();
            continue;
        }
        if (!tasks_.empty() && tasks_.begin()->first.first <= clock_->now()) {
            runFirstTask(lock);
            continue;
        }
        // A wake() that arrived while the hook ran unlocked has set woken_ again; sleeping now
        // would miss it, so the hook gets another turn.
        if (woken_) continue;
        const TimePoint due = tasks_.empty() ? TimePoint::max() : tasks_.begin()->first.first;
        if (wait_) {
            const int64_t ms = clock_->sleepBudgetMs(due);
            // Copied because setWaiter() or driveFrom() may replace wait_ while the lock is
            // released. A post can also fall between the unlock and the start of the wait, so a
            // wakeup given in that gap must still end the wait.
            std::function<void(int64_t)> wait = wait_;
            lock.unlock();
            guardedCall("waiter", [&] { wait(ms); });
            lock.lock();
            // Counted from the end of the sleep; otherwise a long sleep would look like a starved
            // waiter and put a needless wait(0) ahead of the task now due.
            lastWait_ = std::chrono::steady_clock::now();
            continue;
        }
        // An early or spurious return does no harm, as the loop checks everything again.
        clock_->sleep(cv_, lock, due);
    }
}

void TaskQueue::quit() {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    notifyLocked();
}

void TaskQueue::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    notifyLocked();
}

bool TaskQueue::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void TaskQueue::releasePending() {
    std::map<Key, CefRefPtr<CefTask>> pending, dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapped into locals that die after the inner block, so task destructors run unlocked and
        // may call back into the queue.
        pending.swap(tasks_);
        dropped.swap(dropped_);
    }
}

void TaskQueue::dropPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return;
    // Keys stay unique across both maps: every post takes the next sequence number.
    dropped_.merge(tasks_);
    notifyLocked();
}

void TaskQueue::setTurnHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    turnHook_ = std::move(hook);
    notifyLocked();
}

bool TaskQueue::setWaiter(std::function<void(int64_t)> wait, std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (driven_) return false;
    wait_ = std::move(wait);
    wakeup_ = std::move(wakeup);
    return true;
}

void TaskQueue::driveFrom(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(mutex_);
    driven_ = true;
    wait_ = nullptr;
    wakeup_ = std::move(wakeup);
    // Calls the new wakeup at once, so the driving loop notices tasks queued before it took over.
    notifyLocked();
}

int64_t TaskQueue::readyInMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || quit_) return -1;
    if (!dropped_.empty() || woken_) return 0;
    if (tasks_.empty()) return -1;
    const TimePoint due = tasks_.begin()->first.first;
    // A clock that moves only when told (a test's) has no budget of its own: due is due.
    if (due <= clock_->now()) return 0;
    return clock_->sleepBudgetMs(due);
}

void TaskQueue::runDue() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_ || quit_) return;
    if (!dropped_.empty()) releaseDropped(lock);
    if (turnHook_ && !closed_ && !quit_) runTurnHook(lock);
    const TimePoint now = clock_->now();
    // Fixes the limit of this turn. If seq_ is 12, due tasks numbered 10 and 11 run, while one
    // that task 10 posts gets number 12 and waits for the next turn.
    const uint64_t turnStart = seq_;
    while (!closed_ && !quit_ && !tasks_.empty() && tasks_.begin()->first.first <= now &&
           tasks_.begin()->first.second < turnStart)
        runFirstTask(lock);
}

void TaskQueue::releaseDropped(std::unique_lock<std::mutex>& lock) {
    std::map<Key, CefRefPtr<CefTask>> dropped;
    dropped.swap(dropped_);
    // Released outside the lock: a task's destructor may post again.
    lock.unlock();
    dropped.clear();
    lock.lock();
}

void TaskQueue::runTurnHook(std::unique_lock<std::mutex>& lock) {
    // Cleared before the hook runs, not after, so a wake() during the hook is kept for another
    // turn.
    woken_ = false;
    std::function<void()> hook = turnHook_;
    lock.unlock();
    guardedCall("message pump", hook);
    lock.lock();
}

void TaskQueue::runFirstTask(std::unique_lock<std::mutex>& lock) {
    // Off the map before it executes, so a nested run() or a withdraw() inside the task does not
    // find it again.
    CefRefPtr<CefTask> task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    lock.unlock();
    guardedCall("task", [&task] { task->Execute(); });
    // The last reference may go here, while still unlocked, because the task's destructor may
    // post.
    task = nullptr;
    lock.lock();
}

bool TaskQueue::quitRequested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return quit_;
}

bool TaskQueue::takeQuit() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool quit = quit_;
    // Until the flag is taken, runDue() returns at once and readyInMs() answers -1.
    quit_ = false;
    return quit;
}

void TaskQueue::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only runTurnHook() clears woken_, so setting it without a hook would keep run() turning
    // without sleep.
    if (!turnHook_) return;
    woken_ = true;
    notifyLocked();
}

}  // namespace cef_engine
