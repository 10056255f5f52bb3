/*
 * Holds the functions set for the message pump, the browser windows, their host widgets and their
 * closing, in one process-wide record under a mutex. Setters replace a function; the window calls
 * copy it under the lock and run it after letting go, so that a hook may itself call back into
 * these functions without deadlocking on the mutex. Each window call has a fallback for a hook
 * that is not set.
 */
#include "cef/engine/browser/Integration.h"

#include <cstdint>
#include <mutex>

#include "cef/engine/runtime/GuardedCall.h"

namespace cef_engine {
namespace {

struct Integration {
    std::mutex mutex;
    std::function<void()> pump;
    std::function<cef_window_handle_t(const CefWindowInfo&)> createWindow;
    std::function<void(cef_window_handle_t)> destroyWindow;
    std::function<bool(cef_window_handle_t)> windowClosed;
    std::function<GtkWidget*(cef_window_handle_t)> host;
    // Counts up for windows made without a factory: the first gets 0x10000, the next 0x10001, so
    // none is null or repeats.
    uintptr_t nextHandle = 0x10000;
};

Integration& integration() {
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static Integration* i = new Integration;
    return *i;
}

}  // namespace

void setUiMessagePump(std::function<void()> drain) {
    Integration& i = integration();
    std::lock_guard<std::mutex> lock(i.mutex);
    i.pump = std::move(drain);
}

std::function<void()> uiMessagePump() {
    Integration& i = integration();
    std::lock_guard<std::mutex> lock(i.mutex);
    return i.pump;
}

void setWindowFactory(std::function<cef_window_handle_t(const CefWindowInfo&)> create,
                      std::function<void(cef_window_handle_t)> destroy) {
    Integration& i = integration();
    std::lock_guard<std::mutex> lock(i.mutex);
    i.createWindow = std::move(create);
    i.destroyWindow = std::move(destroy);
}

cef_window_handle_t createBrowserWindow(const CefWindowInfo& info) {
    Integration& i = integration();
    std::function<cef_window_handle_t(const CefWindowInfo&)> create;
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        create = i.createWindow;
        if (!create) return reinterpret_cast<cef_window_handle_t>(i.nextHandle++);
    }
    // Stays null unless the factory returns a handle.
    cef_window_handle_t handle = nullptr;
    guardedCall("window factory", [&] { handle = create(info); });
    return handle;
}

void destroyBrowserWindow(cef_window_handle_t window) {
    Integration& i = integration();
    std::function<void(cef_window_handle_t)> destroy;
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        // Empty without a factory: a handle counted up by createBrowserWindow has no window to
        // destroy.
        destroy = i.destroyWindow;
    }
    if (destroy) guardedCall("window factory", [&] { destroy(window); });
}

void setWindowHost(std::function<GtkWidget*(cef_window_handle_t)> host) {
    Integration& i = integration();
    std::lock_guard<std::mutex> lock(i.mutex);
    i.host = std::move(host);
}

GtkWidget* windowHost(cef_window_handle_t window) {
    Integration& i = integration();
    std::function<GtkWidget*(cef_window_handle_t)> host;
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        host = i.host;
    }
    // Null stands for no host set, as well as for a host that gives none.
    GtkWidget* container = nullptr;
    if (host) guardedCall("window host", [&] { container = host(window); });
    return container;
}

void setWindowCloseHook(std::function<bool(cef_window_handle_t)> closed) {
    Integration& i = integration();
    std::lock_guard<std::mutex> lock(i.mutex);
    i.windowClosed = std::move(closed);
}

bool windowCloseTaken(cef_window_handle_t window) {
    Integration& i = integration();
    std::function<bool(cef_window_handle_t)> closed;
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        closed = i.windowClosed;
    }
    // Without a hook the close is not taken.
    bool taken = false;
    if (closed) guardedCall("window close hook", [&] { taken = closed(window); });
    return taken;
}

}  // namespace cef_engine
