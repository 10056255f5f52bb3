/*
 * Keeps one shared queue pointer per thread id in a table under a mutex.
 */
#include "cef/engine/runtime/ThreadRegistry.h"

#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {
namespace {

Mutex g_queuesMutex;
std::shared_ptr<TaskQueue> g_queues[TID_RENDERER + 1] GUARDED_BY(g_queuesMutex);

}  // namespace

void registerQueue(CefThreadId id, std::shared_ptr<TaskQueue> queue) {
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // queue's destructor runs with the mutex released.
    std::shared_ptr<TaskQueue> old;
    MutexLock lock(g_queuesMutex);
    old.swap(g_queues[id]);
    g_queues[id] = std::move(queue);
}

std::shared_ptr<TaskQueue> findQueue(CefThreadId id) {
    if (static_cast<int>(id) < 0 || id > TID_RENDERER) return nullptr;
    MutexLock lock(g_queuesMutex);
    return g_queues[id];
}

}  // namespace cef_engine
