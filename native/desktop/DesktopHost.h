#pragma once
// What the desktop services of the browser process need of the program around them: the main
// browser and its window (dialogs open over them), the menus (a window's menu command goes there)
// and the shutdown (closing the window or running an installer ends the program). The application
// implements it and hands it to each service when it makes it, so that no service reaches up for
// the application; a null host is a process without them, where such calls do nothing.
// Thread: the browser's UI thread.

#include "platform/cef/cef_browser.h"

namespace Vorlyn {

class MenuManager;

class DesktopHost {
public:
    // Null before the main browser exists and after it has closed.
    virtual CefRefPtr<CefBrowser> mainBrowser() = 0;
    // The main browser's window; null without a browser.
    virtual CefWindowHandle mainWindowHandle() = 0;
    // Null where the process has no menus.
    virtual MenuManager* getMenuManager() = 0;
    virtual bool isShuttingDown() const = 0;
    virtual void startShutdown() = 0;

protected:
    ~DesktopHost() = default;
};

}  // namespace Vorlyn
