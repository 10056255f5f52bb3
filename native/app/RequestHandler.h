#pragma once
// The main browser's request handler. Every resource load of the page is admitted by the filter
// filed under its URL scheme, which may change the request (sign it) before it leaves; a scheme
// without a filter is refused. A navigation is judged alike when it is decided, before the engine
// begins it: one whose document would be refused never starts, so the page's document and the
// loads it has under way stay as they are. A redirect of an admitted load is held to the same filter, so what
// the first request carried (the signing headers) never travels to a host the filter refuses. The
// engine asks it the same of every redirect of the program's own requests (its URL-request
// handler; browser and frame null): its target is admitted or refused as a page's load, and the
// redirected request is changed (signed afresh or not at all) before it leaves.
// Registered resource-handler factories may answer a load themselves (the album-art cache), storage
// quota is granted up to 50 MiB when the engine asks (ours keeps its own quota and never does), and
// each end of the renderer shows the crash page and its second crash shuts the application down,
// so that a crashing page cannot loop; an end the engine or WebKit chose (TS_PROCESS_WAS_KILLED, or
// TS_PROCESS_OOM past the page's memory limit, whose page says so) is no crash.
// Thread: filters and factories are added on the UI thread before the main browser exists; the
// engine calls the resource callbacks and OnQuotaRequest on its IO thread, OnBeforeBrowse and
// OnRenderProcessTerminated on its UI thread. The factory list is emptied on the UI thread while
// loads may still ask for it, so it is kept under a lock; the filter map is only read once loads
// start.

#include <QString>

#include <map>
#include <vector>

#include "Util/src/Mutex.h"
#include "app/ResourceHandlerFactory.h"
#include "app/ResourceLoadFilter.h"
#include "platform/cef/cef_request_handler.h"

namespace Vorlyn {

// "TS_ABNORMAL_TERMINATION", "TS_PROCESS_WAS_KILLED", "TS_PROCESS_CRASHED", "TS_PROCESS_OOM";
// "TS_UNDEFINED" for any other value.
QString terminationStatusName(int status);

class RequestHandler : public CefRequestHandler {
public:
    RequestHandler();

    // Appended; a factory added twice stands twice.
    void addResourceHandlerFactory(CefRefPtr<ResourceHandlerFactory> factory);
    // False, keeping the filter filed earlier, when one serves the same scheme already.
    bool addResourceLoadFilter(CefRefPtr<ResourceLoadFilter> filter);
    // Lets go of every factory (the main browser is closing); later loads get no handler.
    void clearResourceHandlerFactories();

    // True refuses the navigation ("disallowedResourceLoad"), by the judgment of its document's load
    // below, before the engine begins it; about: and blob: documents and a data: document the
    // program loads itself go on. A server redirect's target is left to OnResourceRedirect.
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool is_redirect) override;
    // True cancels the load ("disallowedResourceLoad"); an admitted request may have been changed.
    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request) override;
    // The handler of the first factory that takes the request; null when none does.
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request) override;
    // A target the filter of its scheme refuses empties `new_url`, which cancels the load
    // ("disallowedResourceRedirect" with both URLs).
    void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& old_url,
                            CefString& new_url) override;
    // Answered at once: granted up to 52,428,800 bytes.
    bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64 new_size,
                        CefRefPtr<CefQuotaCallback> callback) override;
    // The window manager told of the end (WindowManager::rendererEnded), an
    // "opsClientCrashException" metric, then the crash page (the memory page for TS_PROCESS_OOM);
    // at the second crash (any status but TS_PROCESS_WAS_KILLED and TS_PROCESS_OOM), shutdown
    // instead, unless the person starts the program again while the stop message is open: the
    // client then carries on, and the crashes are counted anew.
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;

private:
    // The filter that admits the load of `request`, or null ("disallowedResourceLoad") when there is
    // none for its scheme or it refuses.
    CefRefPtr<ResourceLoadFilter> admittingFilter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                  CefRefPtr<CefRequest> request);
    // The filter of the URL's scheme admits it (filters log their own refusals).
    bool admits(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                const QString& scheme, CefRefPtr<ResourceLoadFilter>* filter);

    Mutex m_factoriesMutex;
    std::vector<CefRefPtr<ResourceHandlerFactory>> m_factories GUARDED_BY(m_factoriesMutex);
    std::map<QString, CefRefPtr<ResourceLoadFilter>> m_filters;
    bool m_rendererCrashed = false;

    IMPLEMENT_REFCOUNTING(RequestHandler);
};

}  // namespace Vorlyn
