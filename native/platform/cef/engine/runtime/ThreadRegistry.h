// Which queue serves each engine thread id in this process, so a post by id finds it. Ids without
// a queue (before start-up, after shutdown, TID_RENDERER in the browser) take no posts.
// Thread: any.
#pragma once

#include <memory>

#include "cef/engine/runtime/TaskQueue.h"

namespace cef_engine {

// Null removes the registration.
void registerQueue(CefThreadId id, std::shared_ptr<TaskQueue> queue);
std::shared_ptr<TaskQueue> findQueue(CefThreadId id);

}  // namespace cef_engine
