// The top-level GTK window a browser's view paints in: titled with the window info's name, placed
// and sized by its rectangle (1024x768 when that is empty), shown at once. Closing it from outside
// (the window manager's close button) does not destroy it: it asks `closeRequested`, and the
// browser's close sequence destroys the window when it ends.
// Thread: TID_UI.
#pragma once

#include <functional>

#include "cef/cef_types.h"

typedef struct _GtkWidget GtkWidget;

namespace cef_engine {

class TopWindow {
public:
    // `content` is added to the window, which takes its own reference.
    TopWindow(const CefWindowInfo& info, GtkWidget* content, std::function<void()> closeRequested);
    ~TopWindow();
    // What the window manager's close button does.
    void close();
    TopWindow(const TopWindow&) = delete;
    TopWindow& operator=(const TopWindow&) = delete;

private:
    GtkWidget* window_ = nullptr;
    std::function<void()> closeRequested_;
};

}  // namespace cef_engine
