// Work handed to engine threads as plain functions: the engine's own posts, which need no task
// class of their own.
// Thread: any.
#pragma once

#include <functional>

#include "cef/cef_task.h"

namespace cef_engine {

// `f` as a task, for a post straight to a queue (one that keeps the task's key to withdraw it).
CefRefPtr<CefTask> functionTask(std::function<void()> f);
// Posts `f` to the engine thread `id` after `delayMs`; false (f dropped) when that thread takes no
// tasks.
bool postFunction(CefThreadId id, std::function<void()> f, int64 delayMs = 0);
// Runs `f` at once when the caller is on `id`, else posts it there.
void runOn(CefThreadId id, std::function<void()> f);
// Runs `f` soon on the thread of GLib's default context (TID_UI in the browser), where WebKit's
// objects live, always from that thread's loop: g_main_context_invoke would run it on a caller of
// another thread whenever that loop happens not to iterate. Unlike a UI task it also runs while a
// UI task iterates a loop of its own (a pop-up menu, a modal dialog), which UI tasks wait for.
void postToMainLoop(std::function<void()> f);

}  // namespace cef_engine
