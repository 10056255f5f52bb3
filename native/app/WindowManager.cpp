#include "app/WindowManager.h"

#include "Util/src/LogStream.h"
#include "app/App.h"
#include "app/ErrorPages.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "desktop/ExternalDesktopServices.h"
#include "platform/cef/cef_runnable.h"

namespace Vorlyn {

namespace {

const QString kSadCloudQuery = QStringLiteral("?sadCloud=true");
// How long after the browser's creation a start page that has not loaded leaves nothing on the
// screen: a fast start shows the page at once, a slow one the window with the loading sign.
constexpr int64 kLoadingSignDelayMs = 2000;

// The load-error page's own URL: it must never be judged as the web application again.
bool isSadCloudPageUrl(const CefString& url) { return toQString(url).contains(kSadCloudQuery, Qt::CaseInsensitive); }

}  // namespace

bool isFileUrl(const CefString& url) { return toQString(url).startsWith(QLatin1String("file://"), Qt::CaseInsensitive); }

WindowManager::WindowManager(const CefString& startUrl) : m_webAppUrl(startUrl.ToWString()) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

WindowManager::~WindowManager() = default;

void WindowManager::declareMessageCallbacks() {
    registerMessageCallback("SwitchToMiniPlayer_WindowManager", this, &WindowManager::switchToMiniPlayer);
    registerMessageCallback("SwitchToFullPlayer_WindowManager", this, &WindowManager::switchToFullPlayer);
    registerMessageCallback("DisableMiniPlayer_WindowManager", this, &WindowManager::disableMiniPlayer);
    registerMessageCallback("EnabledAlwaysOnTop_WindowManager", this, &WindowManager::enableAlwaysOnTopMiniPlayer);
}

// --- life span ---

void WindowManager::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    {
        std::lock_guard<std::mutex> lock(m_browserLock);
        if (m_mainBrowser || !browser)
            return;
        m_mainBrowser = browser;
        m_mainBrowserId = browser->GetIdentifier();
    }
    if (m_closeRequested) {
        closeBrowser();
        return;
    }
    // Its view is hidden at once if the sign stands, as there was none to hide before.
    if (m_nativeWindow->isShowingLoadingSign())
        m_nativeWindow->showLoadingSign();
    CefPostDelayedTask(TID_UI, NewCefRunnableMethod(this, &WindowManager::showLoadingSignIfStillLoading),
                       kLoadingSignDelayMs);
}

bool WindowManager::DoClose(CefRefPtr<CefBrowser> browser) {
    checkIdentifier(browser);
    return false;
}

void WindowManager::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    checkIdentifier(browser);
    m_mainBrowser = nullptr;
}

void WindowManager::checkIdentifier(CefRefPtr<CefBrowser> browser) {
    const int actual = browser ? browser->GetIdentifier() : 0;
    if (actual != m_mainBrowserId)
        VORLYN_LOG(Logging::Warning, "WindowManager")
            .setEventName(QStringLiteral("wrongBrowserIdEvent"))
            .addMetadata(QStringLiteral("actual"), actual)
            .addMetadata(QStringLiteral("expected"), m_mainBrowserId);
}

bool WindowManager::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& targetUrl,
                                  const CefString&, const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&,
                                  CefBrowserSettings&, bool*) {
    const QString url = toQString(targetUrl);
    VORLYN_LOG(Logging::Info, "WindowManager") << "Popup window requested to open url: " << url;
    if (!url.isEmpty()) {
        App* app = App::instance();
        CefRefPtr<ExternalDesktopServices> desktop = app ? app->getExternalDesktopServices() : nullptr;
        if (desktop)
            desktop->openEncodedURLExternally(url);
    }
    return true;
}

CefRefPtr<CefBrowser> WindowManager::getBrowser() { return m_mainBrowser; }

CefWindowHandle WindowManager::getWindowHandle() {
    CefRefPtr<CefBrowserHost> host = m_mainBrowser ? m_mainBrowser->GetHost() : nullptr;
    return host ? host->GetWindowHandle() : nullptr;
}

void WindowManager::closeBrowser() {
    m_closing = true;
    // Hiding keeps the window's geometry for the next start, also when the close was asked for
    // from outside (another instance, the system) and the window was never closed.
    if (m_nativeWindow)
        m_nativeWindow->hide();
    if (!m_mainBrowser) {
        m_closeRequested = true;
        return;
    }
    m_closeRequested = false;
    m_mainBrowser->GetHost()->CloseBrowser(false);
}

void WindowManager::restoreGeometry() { m_nativeWindow->restoreGeometry(); }

void WindowManager::bringToForeground() { m_nativeWindow->bringToForeground(); }

void WindowManager::showPage() {
    m_rendererEnded = false;
    m_nativeWindow->hideLoadingSign();
    restoreGeometry();
    bringToForeground();
}

void WindowManager::showLoadingSignIfStillLoading() {
    if (m_closing || !m_nativeWindow->isShowingLoadingSign())
        return;
    VORLYN_LOG(Logging::Info, "WindowManager")
        .setEventName(QStringLiteral("loadingSignShown"))
        .addMetadata(QStringLiteral("msecs"), App::msecsSinceStart());
    restoreGeometry();
    bringToForeground();
}

bool WindowManager::retryWebApp() {
    CefRefPtr<CefFrame> frame = m_mainBrowser ? m_mainBrowser->GetMainFrame() : nullptr;
    if (!frame)
        return false;
    const QString shown = toQString(frame->GetURL());
    const bool showsBuiltInPage =
        !m_builtInPageUrl.isEmpty() && shown.compare(m_builtInPageUrl, Qt::CaseInsensitive) == 0;
    if (!showsBuiltInPage && !m_builtInPagePending && !m_rendererEnded)
        return false;
    // The page says to start the program again; a person who does wants the program, not that page,
    // nor the sign over a page whose process has gone.
    VORLYN_LOG(Logging::Info, "WindowManager")
        .setEventName(QStringLiteral("webAppLoadedAgain"))
        .addMetadata(QStringLiteral("shown"), (m_builtInPageUrl.isEmpty() ? shown : m_builtInPageUrl).left(80));
    m_builtInPagePending = false;
    m_rendererEnded = false;
    m_nativeWindow->showLoadingSign();
    frame->LoadURL(CefString(m_webAppUrl));
    return true;
}

void WindowManager::rendererEnded() {
    m_rendererEnded = true;
    m_nativeWindow->playbackController().pageEnded();
}

// --- loads ---

bool WindowManager::isWebAppUrl(const CefString& url) const {
    return toQString(url).compare(QString::fromStdWString(m_webAppUrl), Qt::CaseInsensitive) == 0;
}

void WindowManager::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) {
    VORLYN_LOG(Logging::Info, "WindowManager")
        .setEventName(QStringLiteral("startLoadingWebAppTimestamp"))
        .addMetadata(QStringLiteral("mSecs"), App::msecsSinceStart());
    VORLYN_LOG(Logging::Info, "WindowManager") << "OnLoadStart URL: " << toQString(frame->GetURL());
    VORLYN_LOG(Logging::Info, "WindowManager") << "OnLoadStart is main frame: " << frame->IsMain();
}

void WindowManager::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
    VORLYN_LOG(Logging::Info, "WindowManager")
        .setEventName(QStringLiteral("loadWebAppStatusCode"))
        .addMetadata(QStringLiteral("httpStatusCode"), httpStatusCode);
    const CefString url = frame->GetURL();
    VORLYN_LOG(Logging::Info, "WindowManager") << "OnLoadEnd URL: " << toQString(url);
    VORLYN_LOG(Logging::Info, "WindowManager") << "OnLoadEnd is main frame: " << frame->IsMain();
    VORLYN_LOG(Logging::Info, "WindowManager")
        .setEventName(QStringLiteral("finishedLoadingWebAppTimestamp"))
        .addMetadata(QStringLiteral("msecs"), App::msecsSinceStart());
    if (frame->IsMain() && m_builtInPagePending && toQString(url).compare(m_builtInPageUrl, Qt::CaseInsensitive) == 0) {
        // What stands in for the web application is there: a window kept hidden would leave the
        // user nothing to see, so it shows as the application itself would.
        m_builtInPagePending = false;
        showPage();
        return;
    }
    if (!isWebAppUrl(url) || !frame->IsMain())
        return;
    if (!isSadCloudPageUrl(url) && httpStatusCode != 200 && !isFileUrl(url)) {
        showLoadErrorPage(browser);
        return;
    }
    // The web application stands in the main frame again, no built-in page.
    m_builtInPageUrl.clear();
    showPage();
}

void WindowManager::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                const CefString& errorText, const CefString& failedUrl) {
    VORLYN_LOG(Logging::Error, "WindowManager")
        .setEventName(QStringLiteral("ResourceLoadError"))
        .addMetadata(QStringLiteral("url"), toQString(failedUrl))
        .addMetadata(QStringLiteral("errorText"), toQString(errorText))
        .addMetadata(QStringLiteral("errorCode"), int(errorCode));
    // Every failure of the web application's own load shows the page, a cancelled one included. A
    // failure of another load shows it when its document took the page's place: that is empty.
    const QString failed = toQString(failedUrl);
    const bool tookThePage = failed.compare(toQString(frame->GetURL()), Qt::CaseInsensitive) == 0 &&
                             failed.compare(m_builtInPageUrl, Qt::CaseInsensitive) != 0;
    // The load-error page the client has since replaced with another of its own pages (the crash
    // page asked for after it) is not put back: the latest page the client asked for stands.
    const bool replacedBuiltIn = isSadCloudPageUrl(failedUrl) && !m_builtInPageUrl.isEmpty() &&
                                 failed.compare(m_builtInPageUrl, Qt::CaseInsensitive) != 0;
    if ((isWebAppUrl(failedUrl) || tookThePage) && !replacedBuiltIn && frame->IsMain())
        showLoadErrorPage(browser);
}

// --- the built-in pages ---

std::wstring WindowManager::getSadCloudPageUrl() const { return m_webAppUrl + kSadCloudQuery.toStdWString(); }

void WindowManager::showLoadErrorPage(CefRefPtr<CefBrowser> browser) {
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    if (frame) {
        const CefString url(getSadCloudPageUrl());
        m_builtInPageUrl = toQString(url);
        m_builtInPagePending = true;
        frame->LoadString(toCefString(loadErrorPageHtml()), url);
    }
    m_nativeWindow->disableMiniSize();
}

void WindowManager::showRendererCrashPage(CefRefPtr<CefBrowser> browser) {
    showRendererEndPage(browser, rendererCrashPageHtml());
}

void WindowManager::showRendererMemoryPage(CefRefPtr<CefBrowser> browser) {
    showRendererEndPage(browser, rendererMemoryPageHtml());
}

void WindowManager::showRendererEndPage(CefRefPtr<CefBrowser> browser, const QString& html) {
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    if (frame) {
        const CefString url = dataUrlFromHtml(html, QStringLiteral("utf-16"));
        m_builtInPageUrl = toQString(url);
        m_builtInPagePending = true;
        // The view shows a page that no longer answers, or nothing, until a new process has started
        // and loaded the crash page, seconds on a busy machine: the person sees at once that
        // something happened.
        m_nativeWindow->showLoadingSign();
        frame->LoadURL(url);
    }
    m_nativeWindow->disableMiniSize();
}

// --- the page's mini-player messages ---

bool WindowManager::switchToMiniPlayer(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
    VORLYN_LOG(Logging::Info, "WindowManager").setEventName(QStringLiteral("goToMiniPlayerCmd"));
    if (m_nativeWindow->isMiniSizeEnabled())
        m_nativeWindow->applyMiniPlayerGeometry();
    else
        VORLYN_LOG(Logging::Info, "WindowManager").setEventName(QStringLiteral("gotToMiniBlockedDueToMiniDisabled"));
    return true;
}

bool WindowManager::switchToFullPlayer(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
    VORLYN_LOG(Logging::Info, "WindowManager").setEventName(QStringLiteral("goToFullPlayerCmd"));
    m_nativeWindow->applyFullPlayerGeometry();
    return true;
}

bool WindowManager::disableMiniPlayer(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    const bool disabled = payloadBool(message, "disabled");
    VORLYN_LOG(Logging::Info, "WindowManager")
        .setEventName(QStringLiteral("disableMiniPlayerCmd"))
        .addMetadata(QStringLiteral("disableFlag"), disabled);
    if (disabled)
        m_nativeWindow->disableMiniSize();
    else
        m_nativeWindow->enableMiniSize();
    return true;
}

bool WindowManager::enableAlwaysOnTopMiniPlayer(CefRefPtr<CefBrowser>, CefProcessId,
                                                CefRefPtr<CefProcessMessage> message) {
    const bool enabled = payloadBool(message, "enabled");
    VORLYN_LOG(Logging::Info, "WindowManager")
        .setEventName(QStringLiteral("enableAlwaysOnTopMiniPlayerCmd"))
        .addMetadata(QStringLiteral("enabled"), enabled);
    if (enabled)
        m_nativeWindow->enableAlwaysOnTop();
    else
        m_nativeWindow->disableAlwaysOnTop();
    return true;
}

}  // namespace Vorlyn
