/*
 * Drives the main browser from engine start to shutdown. OnContextInitialized makes the handlers,
 * the catalogue and the upload coordinator, then calls createBrowser, which either requests the
 * browser at once or subscribes to the internationalisation signal and is called again from there.
 * After that the engine's life-span callbacks pass the browser on to the window manager and the
 * message router, and OnBeforeClose does the shutdown work before it quits the message loop. The
 * window manager and the other desktop services stay null until createBrowser gets past its early
 * return, so the methods here that use them test them first.
 */
#include "app/BrowserProcess.h"

#include <QRegularExpression>

#include "Util/src/Globalization.h"
#include "Util/src/HelperMonitor.h"
#include "Util/src/LogStream.h"
#include "app/App.h"
#include "app/DragHandler.h"
#include "app/HTTPResourceFilter.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "app/QtLoopManager.h"
#include "audio/NetworkSwitches.h"
#include "catalogue/browser/Catalog.h"
#include "content/ImageCache.h"
#include "platform/cef/cef_urlrequest.h"
#include "platform/win32/shell/Shell.h"
#include "upload/Coordinator.h"
#include "upload/UploadDelays.h"

namespace Vorlyn {

namespace {

// Joined straight onto a bare host name, so the leading slash has to stay.
const QString kWebAppPath = QStringLiteral("/gp/tonvik/cloud/mp3/webapp");

// Gives an empty list when there is no App object, so callers can loop over the result without a
// test of their own.
QStringList startArguments() {
    App* app = App::instance();
    return app ? app->startArguments() : QStringList();
}

}  // namespace

BrowserProcess::BrowserProcess() : m_metricReporter(new WendaxMetricReporter) {}

BrowserProcess::~BrowserProcess() {
    m_windowManager = nullptr;
    m_contextMenuHandler = nullptr;
    m_displayHandler = nullptr;
    m_jsDialogHandler = nullptr;
    m_menuManager = nullptr;
    m_dialogManager = nullptr;
    m_updateInstaller = nullptr;
    m_requestHandler = nullptr;
    m_desktopServices = nullptr;
    // Its requests in flight hold it as their client, and it holds them: cancelling lets both go.
    m_metricReporter->cancelPendingRequests();
    m_metricReporter = nullptr;
    // The slot captured a bare this, so it must not stay connected once the object is gone.
    m_internationalizationConnection.disconnect();
    releaseServiceModels();
}

void BrowserProcess::releaseServiceModels() {
    // This can run before the destructor, which calls it again: the second reset then finds a null
    // pointer and does nothing.
    m_catalog.reset();
    Upload::Coordinator::shutdown();
}

void BrowserProcess::OnContextInitialized() {
    VORLYN_LOG(Logging::Info, "BrowserProcess");
    // The request handler first: it judges the redirects of every request the program sends.
    createHandlers();
    // Made once the engine runs: the catalogue's genre hierarchy may send a request at once, and the
    // upload coordinator's jobs post engine tasks and send requests.
    m_catalog = std::make_unique<Nuvex::Catalog>();
    // Comes before the coordinator is asked for below, so the delays from the command line are in
    // place by the time its jobs can start.
    Upload::applyUploadDelaysSwitch(CefCommandLine::GetGlobalCommandLine());
    Upload::Coordinator::instance();
    createBrowser();
    // Started even when createBrowser has only subscribed and returned; the browser then comes
    // later, from the signal.
    CefRefPtr<QtLoopManager> pump = new QtLoopManager;
    pump->startBrowserLoop();
}

void BrowserProcess::createHandlers() {
    createRequestHandler();
    m_contextMenuHandler = new ContextMenuHandler;
    m_displayHandler = new DisplayHandler;
    m_jsDialogHandler = new JSDialogHandler;
}

void BrowserProcess::createRequestHandler() {
    CefRefPtr<RequestHandler> handler = new RequestHandler;
    handler->addResourceHandlerFactory(new Image::Cache);
    CefRefPtr<HTTPResourceFilter> filter = new HTTPResourceFilter;
    // Set before the filter is handed to the request handler, so no request meets the filter
    // without its patterns.
    filter->setSigningPatterns(HTTPResourceFilter::serviceSigningPatterns());
    handler->addResourceLoadFilter(filter.get());
    // The program's own requests are held to the page's rules when they are redirected: a signed
    // request's headers never reach a host the filter refuses, and are made afresh, or dropped, for
    // the URL the redirect leads to.
    CefSetURLRequestHandler(handler.get());
    m_requestHandler = handler;
}

// Can take two or more passes. While the internationalisation object is not initialised, a pass
// only subscribes and returns; onInternationalizationChanged then calls again, and the test is
// made afresh, so a state that is still not ready leads to a new subscription.
void BrowserProcess::createBrowser() {
    Internationalization& internationalization = Internationalization::instance();
    if (!internationalization.initialized()) {
        boost::signals2::connection connection =
            internationalization.connect([this] { onInternationalizationChanged(); });
        // On the first pass the member is an empty connection and this does nothing. On a repeated
        // call it drops the older slot, so one signal does not reach two slots.
        m_internationalizationConnection.disconnect();
        m_internationalizationConnection = connection;
        return;
    }
    // Raised before the engine is asked: a change signal that comes from here on must find the
    // flag set and not request a second browser.
    m_browserRequested = true;
    const CefString url = getStartupUrl();
    DesktopHost* host = App::instance();
    // Made before the menu manager gets its window handle below, since that handle comes from the
    // window manager.
    m_windowManager = new WindowManagerWin(url, host);
    m_menuManager = new MenuManagerWin;
    m_dialogManager = new DialogManagerWin(host);
    m_updateInstaller = new UpdateInstallerWin(host);
    m_desktopServices = new BrowserExternalDesktopServicesWin;
    m_menuManager->setWindowHandle(m_windowManager->getNativeWindowHandle());
    m_updateInstaller->cleanup();

    CefBrowserSettings settings;
    settings.java = STATE_DISABLED;
    settings.plugins = STATE_DISABLED;
    VORLYN_LOG(Logging::Info, "BrowserProcess")
        .setEventName(QStringLiteral("CreateBrowser"))
        .addMetadata(QStringLiteral("url"), toQString(url))
        .addMetadata(QStringLiteral("mSecs"), App::msecsSinceStart());
    // Passing this as the client is what makes the engine use the handler getters of this class.
    // The call only asks for the browser and does not wait for it; OnAfterCreated delivers it. The
    // null last argument selects the engine's global request context.
    CefBrowserHost::CreateBrowser(m_windowManager->getWindowInfo(), this, url, settings, nullptr);
}

void BrowserProcess::onInternationalizationChanged() {
    // A signal without a current domain is ignored and the subscription kept, so the browser waits
    // for a later signal that brings one.
    if (m_browserRequested || Internationalization::instance().state().currentDomain.empty())
        return;
    // Dropped before createBrowser, which may subscribe again: a disconnect after it would cut the
    // new connection and the browser would never be requested.
    m_internationalizationConnection.disconnect();
    createBrowser();
}

CefString getStartupUrl() {
    // The built-in host is the starting value and survives only when both tests below fail.
    QString url = QStringLiteral("https://") +
                  QString::fromStdWString(Globalization::GetDomain(Globalization::Production, Globalization::en_US)) +
                  kWebAppPath;
    const QString start = qEnvironmentVariable("VORLYN_START");
    VORLYN_LOG(Logging::Info, "BrowserProcess") << "Startup Environment Variable: " << start;
    const Internationalization::State state = Internationalization::instance().state();
    // The comparison is exact, case included: "preprod" selects the pre-production domain, while
    // "Preprod" falls through to the test of the current domain.
    if (start == QLatin1String("preprod"))
        url = QStringLiteral("https://") + QString::fromStdWString(state.preProdDomain) + kWebAppPath;
    else if (!state.currentDomain.empty())
        url = QStringLiteral("https://") + QString::fromStdWString(state.currentDomain) + kWebAppPath;
    return toCefString(url);
}

void BrowserProcess::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {
    VORLYN_LOG(Logging::Info, "BrowserProcess");
    // Both switches are forwarded before the loop, because the loop leaves the function at its
    // first match.
    Audio::forwardNetworkSwitches(CefCommandLine::GetGlobalCommandLine(), commandLine);
    Upload::forwardUploadDelaysSwitch(CefCommandLine::GetGlobalCommandLine(), commandLine);
    // The anchors make the whole argument count: "--waitDebugger=renderer" is passed on,
    // "--waitDebugger=" and "--waitDebugger=gpu2" are not. Being static, the pattern is built once
    // and shared by later launches.
    static const QRegularExpression debuggerWait(QStringLiteral("^--waitDebugger=([a-zA-Z]+)$"));
    for (const QString& argument : startArguments()) {
        if (debuggerWait.match(argument).hasMatch()) {
            commandLine->AppendArgument(toCefString(argument));
            return;
        }
    }
}

void BrowserProcess::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) {
    VORLYN_LOG(Logging::Info, "BrowserProcess");
    postHelperMonitorTask();
    QVariantList arguments;
    const QStringList all = startArguments();
    // Index 0 is the program path: {"app", "--a", "--b"} becomes {"--a", "--b"}. A list of one
    // entry, or an empty one, gives the renderer no arguments.
    for (int i = 1; i < all.size(); ++i)
        arguments << all[i];
    QtVariantListToCefValueList(arguments, extraInfo);
}

bool BrowserProcess::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                              CefRefPtr<CefProcessMessage> message) {
    return ProcessMessageRouter::instance().OnProcessMessageReceived(browser, sourceProcess, message);
}

bool BrowserProcess::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString& targetUrl, const CefString& targetFrameName,
                                   const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                                   CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                   bool* noJavascriptAccess) {
    if (!m_windowManager)
        return true;
    return m_windowManager->OnBeforePopup(browser, frame, targetUrl, targetFrameName, popupFeatures, windowInfo, client,
                                          settings, noJavascriptAccess);
}

void BrowserProcess::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    if (m_windowManager)
        m_windowManager->OnAfterCreated(browser);
    // From here the router has a browser to work with, until DoClose or OnBeforeClose takes it
    // away.
    ProcessMessageRouter::instance().setBrowser(browser);
}

bool BrowserProcess::DoClose(CefRefPtr<CefBrowser> browser) {
    // Taken from the router as soon as the close begins; OnBeforeClose does the same for a close
    // that did not come through here.
    ProcessMessageRouter::instance().clearBrowser(browser);
    // False lets the engine go on with its normal close, which is also the answer when there is no
    // window manager.
    return m_windowManager ? m_windowManager->DoClose(browser) : false;
}

void BrowserProcess::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    ProcessMessageRouter::instance().clearBrowser(browser);
    if (m_requestHandler)
        m_requestHandler->clearResourceHandlerFactories();
    if (m_windowManager)
        m_windowManager->OnBeforeClose(browser);
    if (m_updateInstaller && m_updateInstaller->isArmedToRun()) {
        // Comes before the event is logged and the installer is started, so the log file does not
        // roll while the update gets under way.
        Logging::instance().disableLogFileRoll();
        VORLYN_LOG(Logging::Info, "BrowserProcess").setEventName(QStringLiteral("InstallUpdateAtShutdown"))
            << "Starting Update Installation as part of shutdown";
        // Has to precede run(): the program is shutting down, and the update must not bring it
        // back.
        m_updateInstaller->enableVorlynRestart(false);
        m_updateInstaller->run();
    }
    // The helper program is started detached because this process is about to end and must not be
    // waited on.
    if (!isBackgroundHelperEnabled())
        Win32::startDetachedProgram(getHelperExecutablePath().toStdWString(), {L"--kill"});
    // Comes last, so that the update and the helper's stop have been started before the loop is
    // told to end.
    CefQuitMessageLoop();
}

bool BrowserProcess::OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData> dragData, DragOperationsMask) {
    std::vector<CefString> files;
    if (dragData)
        dragData->GetFileNames(files);
    // Called even when the list is empty, as with null drag data or a drag of plain text.
    DragHandler::instance().setFilesDraggedToBrowser(files);
    VORLYN_LOG(Logging::Info, "BrowserProcess")
        .setEventName(QStringLiteral("filesDraggedToApp"))
        .addMetadata(QStringLiteral("numFiles"), int(files.size()));
    return false;
}

void BrowserProcess::closeMainBrowser() {
    if (m_windowManager) {
        m_windowManager->closeBrowser();
        return;
    }
    VORLYN_LOG(Logging::Info, "BrowserProcess").setEventName(QStringLiteral("quitWithoutMainBrowser"));
    CefQuitMessageLoop();
}

void BrowserProcess::disarmUpdateInstaller() {
    if (m_updateInstaller)
        m_updateInstaller->armInstallerToRun(false);
}

}  // namespace Vorlyn
