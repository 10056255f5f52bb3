/*
 * Posts tasks to an engine thread and tells whether the caller is on it. Both work through the
 * queue registered for that thread id.
 */
#include "cef/cef_task.h"

#include "cef/engine/runtime/ThreadRegistry.h"

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
    return CefPostDelayedTask(threadId, std::move(task), 0);
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64 delay_ms) {
    std::shared_ptr<cef_engine::TaskQueue> queue = cef_engine::findQueue(threadId);
    // A false result means the task will not run, so callers must not wait for it.
    if (!queue) return false;  // the task is released by our parameter's destructor
    return queue->post(std::move(task), delay_ms);
}

bool CefCurrentlyOn(CefThreadId threadId) {
    std::shared_ptr<cef_engine::TaskQueue> queue = cef_engine::findQueue(threadId);
    // A thread with no queue counts as not current.
    return queue && queue->isOwner();
}

extern "C" int cef_currently_on(cef_thread_id_t threadId) { return CefCurrentlyOn(threadId) ? 1 : 0; }
