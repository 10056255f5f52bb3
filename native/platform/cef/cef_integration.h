// How the Windows layer plugs into the engine's UI loop without either including the other:
// the loop drains that layer's UI-thread message queue at every turn and wakes when it posts, and
// a browser's window is made by that layer's window factory.
// Thread: the setters before CefRunMessageLoop on the main thread; CefWakeUIMessageLoop from any
// thread.
#pragma once

#include <functional>

#include "cef/cef_types.h"

// `drain` runs on TID_UI at every turn of the loop; null removes it.
void CefSetUIMessagePump(std::function<void()> drain);
// Makes the loop run its pump soon (a message was posted to a UI-thread window).
void CefWakeUIMessageLoop();

// Makes and destroys a browser's child window. Without a factory the engine hands out opaque
// handles of its own.
void CefSetWindowFactory(std::function<cef_window_handle_t(const CefWindowInfo&)> create,
                         std::function<void(cef_window_handle_t)> destroy);
