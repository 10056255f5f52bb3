#pragma once
// The layer's share of GTK: GTK is set up on first need (harmless after the engine's own set-up),
// and all GTK work runs on the thread that owns GLib's default main context, the process's main
// thread (the client's UI thread, a test's main thread), which runs that context for Qt and the
// engine alike. Without a display nothing real is made: that is logged once and the callers keep
// to their in-memory models, and menus and dialogs are answered by nobody. A top-level GtkWindow
// made for a window carries its handle as the object data "win32-window".
// Thread: available() and windowOf() on the GTK thread (available() answers false elsewhere until
// GTK is up); the others from any thread.

#include <functional>

#include "win32/windows/Window.h"

typedef struct _GtkWindow GtkWindow;

namespace Win32::GtkSession {

// True when GTK is set up on a display. The first call on the main thread sets GTK up; calls on
// other threads answer false until then.
bool available();
// True on the thread GTK's work runs on.
bool onGtkThread();
// Runs `work` on the GTK thread: at once when called there, otherwise from GLib's default context
// soon (the caller does not wait for it, so it may hold no lock the work needs).
void runOnGtkThread(std::function<void()> work);
// Runs the default context's pending events until `done()` answers true or `timeoutMs` has
// passed; returns `done()`. For the scripted user, whose actions wait for the real window system
// to answer as a person's would. GTK thread only.
bool iterateUntil(const std::function<bool()>& done, int timeoutMs);
// The real top-level window of `window`, or null when it has none (yet).
GtkWindow* windowOf(HWND window);
// How to close a shown modal thing as a person's Escape key would; the thing then calls its
// `finished` as for any other answer.
using CloseModal = std::function<void()>;
// Shows something modal: `start` runs on the GTK thread, when GTK is up, and is handed `finished`,
// which the shown thing calls (once, on the GTK thread) when it is answered; it returns how to
// close the thing unanswered. Returns after `finished`, or at once when GTK is not up. On the GTK
// thread it runs a nested loop of the default context meanwhile; from another thread it waits for
// that context's loop, which must be running, to do the work. Never call it holding a lock the GTK
// thread may take.
void runModal(const std::function<CloseModal(std::function<void()> finished)>& start);
// Closes every modal thing runModal shows, unanswered. A quit must not wait on a person: the
// nested loop of a menu or a dialog holds back the tasks that would carry the quit out, as it
// runs inside one of them. Any thread; the closing itself runs on the GTK thread.
void closeModals();

}  // namespace Win32::GtkSession
