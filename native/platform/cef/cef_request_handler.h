// Request handler callbacks: navigation (also for each server redirect of it), the resource loads
// of a page (its documents, scripts, images and XMLHttpRequests; never a CefURLRequest, LoadString
// content or data: URLs), quota and renderer termination; those that nothing here produces say so.
// The handler given to CefSetURLRequestHandler is asked OnResourceRedirect and OnBeforeResourceLoad
// for each redirect of a CefURLRequest, with browser and frame null (cef_urlrequest.h).
// OnBeforeBrowse and OnRenderProcessTerminated come on TID_UI; the resource callbacks on TID_IO.
// A judge that throws (OnBeforeBrowse, OnBeforeResourceLoad, OnResourceRedirect) refuses what it
// was asked about, logged in the engine's log: what it would have answered is unknown.
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_callback.h"
#include "cef/cef_request.h"
#include "cef/cef_resource_handler.h"

// Answers one quota request. Thread: any; only the first call counts.
class CefQuotaCallback : public virtual CefBase {
public:
    virtual void Continue(bool allow) = 0;
    virtual void Cancel() = 0;
};

// Describes a plug-in; this engine loads none.
class CefWebPluginInfo : public virtual CefBase {
public:
    virtual CefString GetName() = 0;
    virtual CefString GetPath() = 0;
};

class CefRequestHandler : public virtual CefBase {
public:
    // True cancels the navigation: OnLoadError tells ERR_ABORTED, and the page shown stays. Asked
    // again for each server redirect's target, `is_redirect` true, before it is loaded; by then the
    // page's own loads under way (XMLHttpRequests, fetches) have ended, as WebKit ends them when a
    // navigation begins, so a redirect refused leaves the page but not those. WebKit does
    // not say which frame navigates: `frame` is the main frame, also for a child frame's. The
    // request's transition type is TT_EXPLICIT for a load the program asked for (LoadURL,
    // LoadString) alone; a page's script that sets a location is TT_LINK, as a link is.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool is_redirect) {
        (void)browser, (void)frame, (void)request, (void)is_redirect;
        return false;
    }
    // Before a page load is sent; true cancels it. `request` may be changed in place. WebKit does
    // not say what a load is for, nor for which frame: every load is a sub-resource (RT_SUB_RESOURCE)
    // of the main frame, a child frame's document and its loads too. A page's WebSocket comes here
    // with its ws: or wss: URL and is refused whatever the answer: the engine opens none.
    virtual bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request) {
        (void)browser, (void)frame, (void)request;
        return false;
    }
    // Right after OnBeforeResourceLoad; non-null answers the load.
    virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                             CefRefPtr<CefRequest> request) {
        (void)browser, (void)frame, (void)request;
        return nullptr;
    }
    // Each redirect of a page load, before it is followed. `new_url` may be changed; an emptied
    // `new_url` cancels the load (ERR_ABORTED). The redirected request (its headers as they stand;
    // its method GET where the status asks for it) then goes through OnBeforeResourceLoad and
    // GetResourceHandler again, as a load of its own.
    virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    const CefString& old_url, CefString& new_url) {
        (void)browser, (void)frame, (void)old_url, (void)new_url;
    }
    // Never called: a 401/407 answer to a page load is shown as it is (this engine sends no
    // credentials for page loads).
    virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool isProxy,
                                    const CefString& host, int port, const CefString& realm, const CefString& scheme,
                                    CefRefPtr<CefAuthCallback> callback) {
        (void)browser, (void)frame, (void)isProxy, (void)host, (void)port, (void)realm, (void)scheme, (void)callback;
        return false;
    }
    // Never called: a certificate error of a page load fails the load with its ERR_CERT_* code, and
    // this engine offers no way past it.
    virtual bool OnCertificateError(cef_errorcode_t cert_error, const CefString& request_url,
                                    CefRefPtr<CefAllowCertificateErrorCallback> callback) {
        (void)cert_error, (void)request_url, (void)callback;
        return false;
    }
    // Never called: WebKit asks nobody for storage quota; a page that stores more than WebKit allows
    // gets WebKit's quota error.
    virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64 new_size,
                                CefRefPtr<CefQuotaCallback> callback) {
        (void)browser, (void)origin_url, (void)new_size, (void)callback;
        return false;
    }
    // Never called: a URL of a scheme nothing handles fails with ERR_UNKNOWN_URL_SCHEME; nothing is
    // handed to the system.
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url, bool& allow_os_execution) {
        (void)browser, (void)url, (void)allow_os_execution;
    }
    // Never called: no plug-ins.
    virtual bool OnBeforePluginLoad(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& policy_url,
                                    CefRefPtr<CefWebPluginInfo> info) {
        (void)browser, (void)url, (void)policy_url, (void)info;
        return false;
    }
    // Never called: no plug-ins.
    virtual void OnPluginCrashed(CefRefPtr<CefBrowser> browser, const CefString& plugin_path) {
        (void)browser, (void)plugin_path;
    }
    // The web process of the browser's page ended; the next load starts a new one.
    // TS_PROCESS_CRASHED: it ended by a signal (a crash, or a kill from outside the engine) or
    // without saying how. TS_ABNORMAL_TERMINATION: it exited with a status other than 0.
    // TS_PROCESS_WAS_KILLED: the engine ended it (its main thread had not answered for 20 s: a hang)
    // or it exited with status 0. TS_PROCESS_OOM: it held more than its memory limit (WebKit's, or
    // the engine's where WebKit could not judge it), or a child frame's document decoded past its
    // bound. WebKit tells only whether it asked for the end: the exit status
    // is known for an exit through the engine (WebKit's main returning, exit on the web process's
    // main thread); an exit on another thread, _exit or a signal is told as a crash. Not called
    // when the engine ends the web process to end a main load (past its bound, or one that does not
    // let go of its document for the next load): that load's OnLoadError tells it; called with
    // TS_PROCESS_OOM when it ends past its memory limit after the load (cef_load_handler.h).
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
        (void)browser, (void)status;
    }
};
