#pragma once
// Looks after the one main browser of the browser process and the native window around it. It
// keeps the browser and its identifier from the engine's first OnAfterCreated to OnBeforeClose,
// checks the identifier when the browser closes, and asks the engine to close it at shutdown (a
// close asked for while the browser is still being created is carried out as soon as it arrives).
//
// As the main browser's load handler it logs every frame's load timeline and judges the loads of
// the web application's own URL in the main frame: a load that ends with 200 shows the window at
// its full size and brings it to the front; one that ends with another status, or fails, replaces
// the page with the translated load-error page under the web application's URL + "?sadCloud=true"
// (which is never judged again, nor is a file URL or the crash page's data URL). Once the load-error
// or crash page it put in the main frame has loaded, the window shows and comes to the front as for
// the web application: what stands in for the application is never left hidden. A failed load of
// another URL whose document the main frame shows all the same (the empty one the engine puts in
// the page's place when it refuses a server's redirect to a data: URL) is replaced by the load-error
// page too, as the engine shows no error page of its own: the person is never left a blank window.
//
// Until the first of those pages has loaded, the browser's view stays hidden and the window, when
// it shows, shows the loading sign instead (NativeWindow): the person never sees a page of the web
// application half drawn. The window shows with the sign, at its full size and in front, two
// seconds after the browser was made if nothing has loaded by then, or as soon as a later start
// brings it forward. When the page's process ends, the sign takes the place of its frozen or empty
// view as the crash page is asked for, until that page, which a new process has to load first, has
// loaded. A later start while the main frame shows the load-error or the crash page, or after the
// page's process ended, loads the web application again, behind the sign. Every popup the page asks for opens in the
// desktop's browser instead. It serves the page's four mini-player
// messages ("SwitchToMiniPlayer_WindowManager", "SwitchToFullPlayer_WindowManager",
// "DisableMiniPlayer_WindowManager" with "disabled", "EnabledAlwaysOnTop_WindowManager" with
// "enabled"; a missing or non-boolean value reads as false).
// Thread: the engine's UI thread (the browser process's main thread).

#include <memory>
#include <mutex>
#include <string>

#include <QString>

#include "ipc/ProcessMessageHandler.h"
#include "desktop/NativeWindow.h"
#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_life_span_handler.h"
#include "platform/cef/cef_load_handler.h"

namespace Vorlyn {

class WindowManager : public CefLoadHandler, public ProcessMessageHandler {
public:
    // `startUrl` is the web application's URL, against which loads are judged. Registers with the
    // process's router.
    explicit WindowManager(const CefString& startUrl);
    ~WindowManager() override;

    // CefLoadHandler: the timeline records of every frame, then the judgement above.
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    // The main window's handle; null when it could not be made.
    virtual HWND getNativeWindowHandle() = 0;
    // Where the engine puts the browser.
    virtual CefWindowInfo& getWindowInfo() = 0;

    // Holds the first browser only; closes it at once when a close was asked for before it came.
    // The browser's view stays hidden while the loading sign shows, whose window shows after the
    // delay when the page has not loaded by then.
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser);
    // Logs "wrongBrowserIdEvent" for another browser; false in every case, so the engine closes it.
    virtual bool DoClose(CefRefPtr<CefBrowser> browser);
    // The same check, then lets go of the main browser.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser);
    // Opens a non-empty target in the desktop's browser; true always, so the engine opens no popup.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                               const CefString& targetFrameName, const CefPopupFeatures& popupFeatures,
                               CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                               bool* noJavascriptAccess);

    // The four mini-player messages; true in every case.
    bool switchToMiniPlayer(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                            CefRefPtr<CefProcessMessage> message);
    bool switchToFullPlayer(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                            CefRefPtr<CefProcessMessage> message);
    bool disableMiniPlayer(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                           CefRefPtr<CefProcessMessage> message);
    bool enableAlwaysOnTopMiniPlayer(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                     CefRefPtr<CefProcessMessage> message);

    // Null before OnAfterCreated and after OnBeforeClose.
    CefRefPtr<CefBrowser> getBrowser();
    // The main browser's window; null without a browser.
    CefWindowHandle getWindowHandle();
    // Hides the main window (which keeps its geometry) and asks the engine to close the main
    // browser (not forced). Before the browser exists the request is kept and carried out when it
    // arrives.
    void closeBrowser();
    // The main window at its full size, shown; and in front of every other window.
    void restoreGeometry();
    void bringToForeground();
    // While the main frame shows the load-error or the crash page (or one of them is on its way),
    // or the page's process has ended since the last page showed, the web application is loaded
    // again behind the loading sign; true then. False while it shows anything else.
    bool retryWebApp();
    // The main browser's page process has ended: the playback controls hear that nothing plays.
    void rendererEnded();
    // The window with the loading sign, at its full size and in front, when the page it waits for
    // has still not loaded and no close was asked for; logged ("loadingSignShown"). What the delay
    // after the browser's creation runs.
    void showLoadingSignIfStillLoading();

    // The web application's URL, letter case aside.
    bool isWebAppUrl(const CefString& url) const;
    // The load-error page replaces the browser's main frame's page; the mini player is forbidden.
    void showLoadErrorPage(CefRefPtr<CefBrowser> browser);
    // The crash page, as a data URL, behind the loading sign until it has loaded; the mini player
    // is forbidden.
    void showRendererCrashPage(CefRefPtr<CefBrowser> browser);
    // The same for a page ended past its memory limit, saying so.
    void showRendererMemoryPage(CefRefPtr<CefBrowser> browser);
    // The web application's URL followed by "?sadCloud=true": where the load-error page stands.
    std::wstring getSadCloudPageUrl() const;

    const std::wstring& webAppUrl() const { return m_webAppUrl; }
    NativeWindow* getNativeWindow() { return m_nativeWindow.get(); }

protected:
    void declareMessageCallbacks() override;

    // Made by the platform form's constructor; there from then on.
    std::unique_ptr<NativeWindow> m_nativeWindow;
    CefWindowInfo m_windowInfo;

private:
    void checkIdentifier(CefRefPtr<CefBrowser> browser);
    // The page in the main frame may be seen: the loading sign gives way to it, in the window at
    // its full size, in front.
    void showPage();
    // `html` as the page of a renderer that ended (showRendererCrashPage).
    void showRendererEndPage(CefRefPtr<CefBrowser> browser, const QString& html);

    CefRefPtr<CefBrowser> m_mainBrowser;
    int32_t m_mainBrowserId = 0;
    std::mutex m_browserLock;
    bool m_closeRequested = false;
    // A close was asked for: the window is not shown again.
    bool m_closing = false;
    const std::wstring m_webAppUrl;
    // The URL of the built-in page last put in the main frame (empty before), and whether its load
    // has still to end.
    QString m_builtInPageUrl;
    bool m_builtInPagePending = false;
    // The page's process ended and no page has shown since, nor has a load of the web application
    // started.
    bool m_rendererEnded = false;
};

// The URL starts with "file://", letter case aside.
bool isFileUrl(const CefString& url);

}  // namespace Vorlyn
