#pragma once
// GTK 3 under the layer's menus and dialogs: one thread owns it (the process's main thread, which
// runs GLib's default context for Qt and the engine alike), so work from another thread is handed
// to that context, and a modal menu or dialog runs a nested loop there, as the system's do.
// A top-level GtkWindow made for a window carries its handle as the object data "win32-window".

#include <functional>

#include "win32/Window.h"

typedef struct _GtkWindow GtkWindow;

namespace Win32::Gtk {

// True when GTK is up on a display; the first call initialises it. Without a display this logs
// once and stays false, and menus and dialogs are answered by nobody.
// Thread: the GTK thread.
bool ready();
// The real top-level window of `window`, or null when it has none (yet).
// Thread: the GTK thread.
GtkWindow* windowOf(HWND window);

// Shows something modal: `start` runs on the GTK thread, when GTK is up (ready()), and is handed
// `finished`, which the shown thing calls (once, on the GTK thread) when it is answered. Returns
// after that, or at once when GTK is not up. On the GTK thread
// it runs a nested loop of the default context meanwhile; from another thread it waits for that
// context's loop, which must be running, to do the work. Never call it holding a lock the GTK
// thread may take.
void runModal(const std::function<void(std::function<void()> finished)>& start);

}  // namespace Win32::Gtk
