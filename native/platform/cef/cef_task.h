// Engine threads and tasks. Work reaches an engine thread by posting a task to its id; posting
// works from any thread, engine or not. Thread ids present: TID_UI (the browser's main thread,
// running tasks inside CefRunMessageLoop), TID_FILE and TID_IO (engine threads of the browser
// process) from CefInitialize to CefShutdown; TID_RENDERER (the thread that entered
// CefExecuteProcess) in a renderer. Tasks run in posting order per thread; delayed tasks by due
// time, ties in posting order. A post that cannot be queued (before start-up, after shutdown, an
// id this process lacks) returns false and releases the task unrun; tasks still queued at
// shutdown are released without running.
#pragma once

#include <cstdint>

#include "cef/cef_base.h"
#include "cef/cef_types.h"

class CefTask : public virtual CefBase {
public:
    virtual void Execute() = 0;
};

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64 delay_ms);
// True when the calling thread is the engine thread with that id.
bool CefCurrentlyOn(CefThreadId threadId);

extern "C" int cef_currently_on(cef_thread_id_t threadId);
