#pragma once
// Where the cloud library's objects post their own later work (a retry after its wait, the next
// fingerprint pass): the engine's task queues in the program; in tests a poster of their own, so
// that a wait of minutes passes when the test says and a test can act while a retry waits.
// Thread: any.

#include <cstdint>
#include <functional>

#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Wendax {

// Posts `task` to `thread`, after `delayMs` milliseconds (0: at once); false when the thread takes
// no task, which then never runs.
using TaskPoster = std::function<bool(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs)>;

// The engine's queues.
bool postEngineTask(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs);

}  // namespace Wendax
}  // namespace Vorlyn
