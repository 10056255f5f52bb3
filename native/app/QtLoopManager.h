#pragma once
// The toolkit event pump. The toolkit's own event loop never runs here (the engine's loop owns the
// browser's main thread, and the engine's renderer thread runs the renderer), yet toolkit objects
// need their posted events (queued signals from other threads, deferred deletions) and, on the
// browser's main thread, their socket notifiers (the single-instance peer). A pump task does that
// and posts itself again 20 ms later on the same engine thread, for as long as the thread runs
// tasks; the engine releases it at shutdown.
// Thread: start operations from any thread; a pump task runs only on its own engine thread.

#include "platform/cef/cef_task.h"

namespace Vorlyn {

class QtLoopManager : public virtual CefBase {
public:
    QtLoopManager();

    // Posts the first pump task to TID_UI unless this manager did so before; true when this call
    // posted it.
    bool startBrowserLoop();
    // The same for TID_RENDERER.
    bool startRendererLoop();

    static void postLoopTask(CefThreadId threadId);

private:
    bool startLoop(bool& started, CefThreadId threadId);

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

}  // namespace Vorlyn
