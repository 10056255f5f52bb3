// How other layers plug into the engine's loops without either including the other: a toolkit's
// event loop sleeps in their place; the UI loop drains the Windows layer's UI-thread message queue
// at every turn and wakes when it posts, and a browser's window is made by that layer's window
// factory.
// Thread: the setters before CefRunMessageLoop on the main thread; CefWakeUIMessageLoop from any
// thread.
#pragma once

#include <functional>

#include "cef/cef_types.h"

typedef struct _GtkWidget GtkWidget;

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
// Where a browser's view goes: `host`, called on TID_UI with the browser's window from the factory,
// answers the GTK container (a GtkWindow, or another container of one child) the view is to fill,
// or null for a top-level window of the engine's own. A view in a host follows the host's size and
// leaves it (unparented, not destroyed) when the browser goes; the host's close button is the
// host's own business. Null removes it.
void CefSetWindowHost(std::function<GtkWidget*(cef_window_handle_t)> host);
// Runs on TID_UI when the user closes a browser's top-level window (the window manager's close
// button), with the browser's window from the factory. True: the hook took the close over, and the
// browser stays until the program closes it; false, or no hook: the engine closes the browser as
// CloseBrowser(false) would. Null removes it.
void CefSetWindowCloseHook(std::function<bool(cef_window_handle_t)> closed);

// The web-process half of an engine program. WebKit loads the program's module
// (`<program>.webext/lib<program>-renderer.so`) into every web process it starts for the program's
// pages; CEF_WEB_EXTENSION_MAIN(start, end) in that module defines the entry WebKit calls, which
// hands over to CefRunWebExtension with what WebKit passed (`extension`, `userData`: kept as void*
// so that no WebKit header reaches the program).
// CefRunWebExtension connects the process to the browser and makes its main thread TID_RENDERER,
// then calls `start(argc, argv)` there with the command line the browser chose for it (switches
// from OnBeforeChildProcessLaunch included); `argv` and its strings stay valid until the process
// ends, so the program may keep them (as Qt's application object does). `start` must return: the page runs on the same thread
// afterwards. It calls CefExecuteProcess, which sets up the renderer role and returns 0, and
// returns 0 itself; any other result ends the web process with that exit status, and so does a
// process that cannot reach its browser (status 1, logged). `end()` runs on TID_RENDERER once the
// browser has gone, and before the static destructors when WebKit ends the process itself (its own
// connection to the browser closed first); the process then exits with status 0 without running
// static destructors.
// Thread: the web process's main thread, inside WebKit's call of the entry; once per process.
typedef int (*CefWebExtensionStart)(int argc, char** argv);
typedef void (*CefWebExtensionEnd)();
void CefRunWebExtension(void* extension, const void* userData, CefWebExtensionStart start, CefWebExtensionEnd end);

#define CEF_WEB_EXTENSION_MAIN(start, end)                                                                  \
    extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data( \
        void* extension, const void* userData) {                                                          \
        CefRunWebExtension(extension, userData, (start), (end));                                           \
    }
