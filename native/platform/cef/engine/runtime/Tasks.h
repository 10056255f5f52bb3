// Work handed to engine threads as plain functions: the engine's own posts, which need no task
// class of their own.
// Thread: any.
#pragma once

#include <functional>

#include "cef/cef_task.h"

namespace cef_engine {

// Posts `f` to the engine thread `id` after `delayMs`; false (f dropped) when that thread takes no
// tasks.
bool postFunction(CefThreadId id, std::function<void()> f, int64 delayMs = 0);
// Runs `f` at once when the caller is on `id`, else posts it there.
void runOn(CefThreadId id, std::function<void()> f);

}  // namespace cef_engine
