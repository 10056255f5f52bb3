#include "app/RequestHandler.h"

#include <QUrl>

#include "Util/src/LogStream.h"
#include "app/App.h"
#include "ipc/TextConversion.h"
#include "app/WindowManager.h"
#include "net/OpsClientCrashMetric.h"

namespace Vorlyn {

namespace {

const int64 kQuotaLimitBytes = 52428800;  // 50 MiB

}  // namespace

QString terminationStatusName(int status) {
    switch (status) {
    case TS_ABNORMAL_TERMINATION:
        return QStringLiteral("TS_ABNORMAL_TERMINATION");
    case TS_PROCESS_WAS_KILLED:
        return QStringLiteral("TS_PROCESS_WAS_KILLED");
    case TS_PROCESS_CRASHED:
        return QStringLiteral("TS_PROCESS_CRASHED");
    case TS_PROCESS_OOM:
        return QStringLiteral("TS_PROCESS_OOM");
    }
    return QStringLiteral("TS_UNDEFINED");
}

RequestHandler::RequestHandler() = default;

void RequestHandler::addResourceHandlerFactory(CefRefPtr<ResourceHandlerFactory> factory) {
    MutexLock lock(m_factoriesMutex);
    m_factories.push_back(factory);
}

bool RequestHandler::addResourceLoadFilter(CefRefPtr<ResourceLoadFilter> filter) {
    return m_filters.emplace(filter->scheme(), filter).second;
}

void RequestHandler::clearResourceHandlerFactories() {
    // Released after the lock: a factory's destruction may take its time.
    std::vector<CefRefPtr<ResourceHandlerFactory>> released;
    {
        MutexLock lock(m_factoriesMutex);
        released.swap(m_factories);
    }
}

bool RequestHandler::admits(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            const QString& scheme, CefRefPtr<ResourceLoadFilter>* filter) {
    const auto filed = m_filters.find(scheme);
    if (filed == m_filters.end() || !filed->second->allowResourceRequest(browser, frame, request))
        return false;
    *filter = filed->second;
    return true;
}

CefRefPtr<ResourceLoadFilter> RequestHandler::admittingFilter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                              CefRefPtr<CefRequest> request) {
    const QUrl url(toQString(request->GetURL()), QUrl::TolerantMode);
    CefRefPtr<ResourceLoadFilter> filter;
    if (admits(browser, frame, request, url.scheme(), &filter))
        return filter;
    VORLYN_LOG(Logging::Warning, "RequestHandler")
        .setEventName(QStringLiteral("disallowedResourceLoad"))
        .addMetadata(QStringLiteral("url"), url.toString());
    return nullptr;
}

bool RequestHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool is_redirect) {
    // A server redirect comes when the navigation has begun already: its hop is judged where it
    // is asked for, with the URL it leaves ("disallowedResourceRedirect"). Refusing it here would
    // keep no more of the page: the engine ends the page's loads under way as soon as a navigation
    // begins, before any answer says where it leads.
    if (is_redirect)
        return false;
    // What a page makes itself (about:blank, a blob of its own) is no load for a filter to judge,
    // in whichever frame it is shown, nor is a data: document the program loads (the crash page).
    // A data: document the page navigates to is judged, and refused: WebKit would refuse it in the
    // main frame too, but only once the navigation had begun.
    const QString scheme = QUrl(toQString(request->GetURL()), QUrl::TolerantMode).scheme();
    if (scheme == QLatin1String("about") || scheme == QLatin1String("blob") ||
        (scheme == QLatin1String("data") && request->GetTransitionType() == TT_EXPLICIT))
        return false;
    // Refused only once its document is asked for, the navigation would already have begun, and
    // with it the stop of every load the page has under way.
    return !admittingFilter(browser, frame, request);
}

bool RequestHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefRequest> request) {
    // Also the document of a navigation, judged already when it was decided; judged again here for
    // what reaches the network without a decision of its own.
    CefRefPtr<ResourceLoadFilter> filter = admittingFilter(browser, frame, request);
    if (!filter)
        return true;
    filter->modifyResourceRequest(browser, frame, request);
    return false;
}

CefRefPtr<CefResourceHandler> RequestHandler::GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame,
                                                                 CefRefPtr<CefRequest> request) {
    // Asked outside the lock: a factory may take its time, and the close must not wait for it.
    std::vector<CefRefPtr<ResourceHandlerFactory>> factories;
    {
        MutexLock lock(m_factoriesMutex);
        factories = m_factories;
    }
    for (const auto& factory : factories) {
        if (factory->handlesRequest(browser, frame, request))
            return factory->getResourceHandler(browser, frame, request);
    }
    return nullptr;
}

void RequestHandler::OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        const CefString& old_url, CefString& new_url) {
    // The engine follows the redirect with the headers the admitted request was given, signing
    // headers included, so the target must pass the same filter as a load of its own.
    CefRefPtr<CefRequest> target = CefRequest::Create();
    target->SetURL(new_url);
    const QUrl url(toQString(new_url), QUrl::TolerantMode);
    CefRefPtr<ResourceLoadFilter> filter;
    if (admits(browser, frame, target, url.scheme(), &filter))
        return;
    VORLYN_LOG(Logging::Warning, "RequestHandler")
        .setEventName(QStringLiteral("disallowedResourceRedirect"))
        .addMetadata(QStringLiteral("url"), toQString(old_url))
        .addMetadata(QStringLiteral("redirectUrl"), url.toString());
    new_url = CefString();
}

bool RequestHandler::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64 new_size,
                                    CefRefPtr<CefQuotaCallback> callback) {
    callback->Continue(new_size <= kQuotaLimitBytes);
    return true;
}

void RequestHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
    CefRefPtr<CefFrame> mainFrame = browser ? browser->GetMainFrame() : nullptr;
    const QString statusName = terminationStatusName(status);
    VORLYN_LOG(Logging::Error, "RequestHandler")
        .setEventName(QStringLiteral("rendererTerminated"))
        .addMetadata(QStringLiteral("url"), mainFrame ? toQString(mainFrame->GetURL()) : QString())
        .addMetadata(QStringLiteral("status"), statusName);
    App* app = App::instance();
    CefRefPtr<WindowManager> windowManager = app ? app->getWindowManager() : nullptr;
    // Whatever comes next, the desktop's media player no longer stands for a page that has gone.
    if (windowManager)
        windowManager->rendererEnded();
    // An end the engine or WebKit chose (its memory limit) is no crash of the page: it shows the
    // crash page, or the page that says the memory limit ended it, but never counts toward the
    // shutdown, or two such ends would end the client.
    const bool crash = status != TS_PROCESS_WAS_KILLED && status != TS_PROCESS_OOM;
    if (crash && m_rendererCrashed) {
        VORLYN_LOG(Logging::Error, "RequestHandler")
                .setEventName(QStringLiteral("shutdownDueToMultipleRendererCrashes"))
            << "Received multiple crashes from render process, shutting down to avoid crash loop";
        // A window that vanished with status 0 would tell the person and the desktop that all was
        // well: they hear why before it goes, and the status says it failed. A person who starts
        // the program again meanwhile, as told, has a client that carries on as a new one would.
        if (app && !app->stopAfterFailure(
                       QStringLiteral("stopped: the page's process ended unexpectedly twice (%1)").arg(statusName),
                       QStringLiteral("Tarsek Music stopped: the process that shows its page ended "
                                      "unexpectedly twice.\n\nStart Tarsek Music again to carry on listening.")))
            m_rendererCrashed = false;
        return;
    }
    m_rendererCrashed = m_rendererCrashed || crash;
    OpsClientCrashMetric(Foundation::WString(statusName.toStdWString())).report();
    if (windowManager && status == TS_PROCESS_OOM)
        windowManager->showRendererMemoryPage(browser);
    else if (windowManager)
        windowManager->showRendererCrashPage(browser);
}

}  // namespace Vorlyn
