#pragma once
// The browser process's one engine handler: browser-process handler, client, life-span and drag
// handler of the main browser. It owns the services that live beside the main browser (window
// manager, menu, dialog and desktop services, update installer, metrics reporter, authentication
// cookies) and the small handlers of the page's context menu, console and script dialogs, requests
// the one main browser at the start URL once the internationalisation object holds its choice,
// hands every message of the renderer to the router, starts a background-helper monitor with every
// renderer, and when the main browser has closed runs an armed update, stops the background helper
// when its setting is off, and ends the engine's message loop.
// Thread: the engine's UI thread (the main thread), except the two child-launch callbacks, which
// come on the engine's IO thread and only read the fixed start-up arguments.

#include <boost/signals2/connection.hpp>

#include <memory>

#include "app/ContextMenuHandler.h"
#include "app/DisplayHandler.h"
#include "app/JSDialogHandler.h"
#include "app/RequestHandler.h"
#include "desktop/BrowserExternalDesktopServicesWin.h"
#include "desktop/DialogManagerWin.h"
#include "desktop/MenuManagerWin.h"
#include "desktop/UpdateInstallerWin.h"
#include "net/AuthCookiesManager.h"
#include "net/WendaxMetricReporter.h"
#include "platform/cef/cef_browser_process_handler.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_drag_handler.h"
#include "app/WindowManagerWin.h"

namespace Vorlyn {

namespace Nuvex {
class Catalog;
}

class BrowserProcess : public CefBrowserProcessHandler,
                       public CefClient,
                       public CefLifeSpanHandler,
                       public CefDragHandler {
public:
    // Makes the authentication-cookie manager, the metrics reporter and the process-wide upload
    // coordinator; no browser yet.
    BrowserProcess();
    ~BrowserProcess() override;

    // CefBrowserProcessHandler
    // Makes the catalogue broker and the small handlers, requests the main browser (or waits for
    // the internationalisation object), then starts the toolkit pump on the UI thread.
    void OnContextInitialized() override;
    // Passes the first "--waitDebugger=<letters>" start-up argument on to the child.
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override;
    // Posts a background-helper monitor; the start-up arguments (without the program path) become
    // the new renderer's start-up data.
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) override;

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return m_contextMenuHandler.get(); }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return m_displayHandler.get(); }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return m_jsDialogHandler.get(); }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return m_windowManager.get(); }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return m_requestHandler.get(); }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) override;

    // CefLifeSpanHandler
    // The window manager's answer (the page's popups open in the desktop's browser); before the
    // window manager exists the popup is cancelled. The engine never opens a popup browser.
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                       const CefString& targetFrameName, const CefPopupFeatures& popupFeatures,
                       CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                       bool* noJavascriptAccess) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    // Lets the request handler go of its resource-handler factories, runs an armed update
    // (without restart), starts the background helper with "--kill" when its
    // setting is off, and ends the engine's message loop.
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefDragHandler: the dragged files (none for a drag without files) are published to the
    // renderer and counted in "filesDraggedToApp"; the drag proceeds (false).
    bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                     DragOperationsMask mask) override;

    // Asks the main browser to close; its close ends the message loop. With no main browser
    // requested there is nothing to wait for: the loop ends at once.
    void closeMainBrowser();
    // No update runs at this shutdown; nothing when no installer exists yet.
    void disarmUpdateInstaller();
    // Destroys the catalogue broker with its models and the upload coordinator with its jobs, which
    // hold requests and engine tasks; called before the engine shuts down, which keeps this handler
    // until its very end.
    void releaseServiceModels();

    CefRefPtr<WindowManager> getWindowManager() { return m_windowManager.get(); }
    MenuManager* getMenuManager() { return m_menuManager.get(); }
    CefRefPtr<ExternalDesktopServices> getExternalDesktopServices() { return m_desktopServices.get(); }
    CefRefPtr<WendaxMetricReporter> getMetricReporter() { return m_metricReporter; }
    CefRefPtr<UpdateInstaller> getUpdateInstaller() { return m_updateInstaller.get(); }

private:
    void createHandlers();
    // The request handler with the album-art cache as its factory and the https filter with the
    // service's signing patterns.
    void createRequestHandler();
    void createBrowser();
    void onInternationalizationChanged();

    CefRefPtr<RequestHandler> m_requestHandler;
    CefRefPtr<WindowManagerWin> m_windowManager;
    CefRefPtr<ContextMenuHandler> m_contextMenuHandler;
    CefRefPtr<DisplayHandler> m_displayHandler;
    CefRefPtr<JSDialogHandler> m_jsDialogHandler;
    CefRefPtr<BrowserExternalDesktopServicesWin> m_desktopServices;
    CefRefPtr<MenuManagerWin> m_menuManager;
    CefRefPtr<DialogManagerWin> m_dialogManager;
    CefRefPtr<UpdateInstallerWin> m_updateInstaller;
    CefRefPtr<WendaxMetricReporter> m_metricReporter;
    AuthCookiesManager m_authCookiesManager;
    std::unique_ptr<Nuvex::Catalog> m_catalog;
    bool m_browserRequested = false;
    boost::signals2::connection m_internationalizationConnection;

    IMPLEMENT_REFCOUNTING(BrowserProcess);
};

// The start URL of the main browser: the pre-production domain when VORLYN_START is exactly
// "preprod", else the current store domain, else the built-in store host.
CefString getStartupUrl();

}  // namespace Vorlyn
