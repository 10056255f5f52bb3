// What the Windows layer plugs into the browser process (cef_integration.h): the UI loop's
// message pump, the browser windows' factory, the containers their views fill and the hook for a
// close of a top-level window. Kept apart from the engine's start and end, as
// the Windows layer may set them before CefInitialize.
// Thread: any (one lock); the factory and the pump are called outside the lock.
#pragma once

#include <functional>

#include "cef/cef_types.h"

typedef struct _GtkWidget GtkWidget;

namespace cef_engine {

void setUiMessagePump(std::function<void()> drain);
// The pump for a UI loop about to start; null when none is set.
std::function<void()> uiMessagePump();

void setWindowFactory(std::function<cef_window_handle_t(const CefWindowInfo&)> create,
                      std::function<void(cef_window_handle_t)> destroy);
// A browser's window: the factory's, or an opaque handle of the engine's own without one.
cef_window_handle_t createBrowserWindow(const CefWindowInfo& info);
void destroyBrowserWindow(cef_window_handle_t window);

void setWindowHost(std::function<GtkWidget*(cef_window_handle_t)> host);
// The container the view of the browser whose window is `window` fills; null without a host or
// when the host has none for it.
GtkWidget* windowHost(cef_window_handle_t window);

void setWindowCloseHook(std::function<bool(cef_window_handle_t)> closed);
// Whether the hook took over the user's close of the top-level window of the browser whose
// window is `window`; false without a hook.
bool windowCloseTaken(cef_window_handle_t window);

}  // namespace cef_engine
