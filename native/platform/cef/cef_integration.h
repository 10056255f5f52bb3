// How other layers plug into the engine's loops without either including the other: a toolkit's
// event loop sleeps in their place; the UI loop drains the Windows layer's UI-thread message queue
// at every turn and wakes when it posts, and a browser's window is made by that layer's window
// factory.
// Thread: the setters before CefRunMessageLoop on the main thread; CefWakeUIMessageLoop from any
// thread.
#pragma once

#include <functional>

#include "cef/cef_types.h"

// How a toolkit's event loop shares an engine thread of this process (TID_UI or TID_RENDERER):
// whenever the thread has no task due it calls `wait(ms)` in place of its own sleep, which sleeps
// at most `ms` milliseconds (-1: until woken, 0: not at all) and handles the toolkit's events
// meanwhile; a busy thread still calls wait(0) every few milliseconds. `wakeup` ends such a sleep
// and is called, from any thread, whenever the thread's loop has something new (a task posted, a
// quit, the UI pump woken). Null for both restores the engine's own sleep. False for another
// thread, one not running in this process, and one whose tasks run on GLib's main loop (TID_UI in
// the browser): a toolkit whose dispatcher iterates GLib's default context shares it already.
// Thread: any; `wait` runs on the thread itself.
bool CefSetThreadWaiter(CefThreadId thread, std::function<void(int64)> wait, std::function<void()> wakeup);

// `drain` runs on TID_UI at every turn of the loop; null removes it.
void CefSetUIMessagePump(std::function<void()> drain);
// Makes the loop run its pump soon (a message was posted to a UI-thread window).
void CefWakeUIMessageLoop();

// Makes and destroys a browser's child window. Without a factory the engine hands out opaque
// handles of its own.
void CefSetWindowFactory(std::function<cef_window_handle_t(const CefWindowInfo&)> create,
                         std::function<void(cef_window_handle_t)> destroy);
