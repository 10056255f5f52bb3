#pragma once
// The toolkit event pump. The toolkit's own event loop never runs here (the engine's loop owns the
// browser's main thread, and the engine's renderer thread runs the renderer), yet toolkit objects
// need their posted events (queued signals from other threads, deferred deletions) and, on the
// browser's main thread, their socket notifiers (the single-instance peer).
//
// Where the thread has the toolkit's event dispatcher (the application object's thread), the
// engine's loop sleeps in it whenever no task is due: a posted event, a readable socket or a timer
// coming due wakes the dispatcher and is handled at once, and a task posted to the engine thread
// wakes the dispatcher too. An idle client then sleeps instead of waking every few milliseconds.
// Where the engine runs the thread on GLib's loop (WebKit's main thread, in the browser and in each
// web process) and the toolkit's dispatcher is GLib's own, that loop delivers the toolkit's events
// and nothing more is needed. Any other thread is pumped by a task that posts itself again 20 ms
// later, for as long as the thread runs tasks; the engine releases it at shutdown.
// Thread: start operations from any thread; a pump task and a waiter run only on their own engine
// thread.

#include <QObject>

#include "platform/cef/cef_task.h"

namespace Vorlyn {

class QtLoopManager : public virtual CefBase {
public:
    QtLoopManager();

    // Hands TID_UI to the toolkit's pump unless this manager did so before; true when this call
    // did (the hand-over itself happens on the thread, as a task).
    bool startBrowserLoop();
    // The same for TID_RENDERER.
    bool startRendererLoop();

private:
    bool startLoop(bool& started, CefThreadId threadId);
    // On the thread: its sleep goes to the toolkit's dispatcher, or a pump task starts.
    static void takeOver(CefThreadId threadId);

    bool m_browserLoopStarted = false;
    bool m_rendererLoopStarted = false;

    IMPLEMENT_REFCOUNTING(QtLoopManager);
    IMPLEMENT_LOCKING(QtLoopManager);
};

// One pump: on TID_UI it processes pending toolkit events (which activates socket notifiers),
// on both threads it delivers posted events, then it posts itself again.
class QtLoopTask : public CefTask {
public:
    static constexpr int kPeriodMs = 20;

    explicit QtLoopTask(CefThreadId threadId);

    void Execute() override;
    // A refused post (the thread no longer runs tasks) ends the pump.
    void postSelf(CefThreadId threadId);

private:
    const CefThreadId m_threadId;

    IMPLEMENT_REFCOUNTING(QtLoopTask);
};

// The engine thread's sleep in the toolkit's event dispatcher of the thread that makes it.
class QtLoopWaiter {
public:
    QtLoopWaiter();
    QtLoopWaiter(const QtLoopWaiter&) = delete;
    QtLoopWaiter& operator=(const QtLoopWaiter&) = delete;

    // Handles the toolkit's events for at most `ms` milliseconds (-1: until woken, 0: only those
    // ready), returning after the first that came. Thread: the waiter's.
    void wait(int64 ms);
    // Ends a wait now, or makes the next one return at once. Thread: any.
    void wakeup();

private:
    QThread* const m_thread;
    // Receives the timer that ends a bounded wait.
    QObject m_deadline;
};

}  // namespace Vorlyn
