#pragma once
// The layer's share of GTK: GTK is set up on first need (harmless after the engine's own set-up),
// and all GTK work runs on the thread that owns GLib's default main context, the process's main
// thread (the client's UI thread, a test's main thread). Without a display nothing real is made:
// that is logged once and the callers keep to their in-memory models.
// Thread: available() on the main thread; runOnGtkThread from any thread.

#include <functional>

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

}  // namespace Win32::GtkSession
