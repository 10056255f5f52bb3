/*
 * Chooses the CEF call by delay: a zero or negative one posts without delay.
 */
#include "cloud/TaskPoster.h"

namespace Vorlyn {
namespace Wendax {

bool postEngineTask(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs) {
    return delayMs > 0 ? CefPostDelayedTask(thread, task, delayMs) : CefPostTask(thread, task);
}

}  // namespace Wendax
}  // namespace Vorlyn
