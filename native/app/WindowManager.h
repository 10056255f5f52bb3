#pragma once
// Looks after the one main browser of the browser process: it keeps the browser and its
// identifier from the engine's first OnAfterCreated to OnBeforeClose, checks the identifier when
// the browser closes, and asks the engine to close it at shutdown. A close asked for while the
// browser is still being created is carried out as soon as the engine delivers it, so shutdown
// never waits for a browser nobody will close. It is the main browser's load handler (the load
// timeline comes with the main window).
// Thread: the engine's UI thread (the browser process's main thread).

#include <mutex>
#include <string>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_load_handler.h"
#include "platform/win32/Types.h"

namespace Vorlyn {

class WindowManager : public CefLoadHandler {
public:
    // `startUrl` is the web application's URL, against which loads are judged.
    explicit WindowManager(const CefString& startUrl);
    ~WindowManager() override;

    // The main window's handle; null until the main window exists.
    virtual HWND getNativeWindowHandle() = 0;
    // Where the engine puts the browser.
    virtual CefWindowInfo& getWindowInfo() = 0;

    // Holds the first browser only; closes it at once when a close was asked for before it came.
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser);
    // Logs "wrongBrowserIdEvent" for another browser; false in every case, so the engine closes it.
    virtual bool DoClose(CefRefPtr<CefBrowser> browser);
    // The same check, then lets go of the main browser.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser);

    // Null before OnAfterCreated and after OnBeforeClose.
    CefRefPtr<CefBrowser> getBrowser();
    // Asks the engine to close the main browser (not forced). Before the browser exists the
    // request is kept and carried out when it arrives.
    void closeBrowser();
    // The main window comes back at its full size, and to the front. Nothing until the main window
    // exists.
    void restoreGeometry() {}
    void bringToForeground() {}

    const std::wstring& webAppUrl() const { return m_webAppUrl; }

protected:
    CefWindowInfo m_windowInfo;

private:
    void checkIdentifier(CefRefPtr<CefBrowser> browser);

    CefRefPtr<CefBrowser> m_mainBrowser;
    int32_t m_mainBrowserId = 0;
    std::mutex m_browserLock;
    bool m_closeRequested = false;
    const std::wstring m_webAppUrl;
};

}  // namespace Vorlyn
