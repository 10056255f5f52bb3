// Request handler callbacks: navigation, the resource loads of a page (its documents, scripts,
// images and XMLHttpRequests; never a CefURLRequest, LoadString content or data: URLs), quota,
// external protocols, plug-ins and renderer termination. OnBeforeBrowse and
// OnRenderProcessTerminated come on TID_UI; the resource callbacks and OnQuotaRequest on TID_IO.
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
    // True cancels the navigation (the frame then reports ERR_ABORTED).
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool is_redirect) {
        (void)browser, (void)frame, (void)request, (void)is_redirect;
        return false;
    }
    // Before a page load is sent; true cancels it. `request` may be changed in place.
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
    // Each redirect of a page load; `new_url` may be changed.
    virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    const CefString& old_url, CefString& new_url) {
        (void)browser, (void)frame, (void)old_url, (void)new_url;
    }
    // A 401/407 challenge of a page load; false shows the response as it is.
    virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool isProxy,
                                    const CefString& host, int port, const CefString& realm, const CefString& scheme,
                                    CefRefPtr<CefAuthCallback> callback) {
        (void)browser, (void)frame, (void)isProxy, (void)host, (void)port, (void)realm, (void)scheme, (void)callback;
        return false;
    }
    // A certificate error of a page load; the load fails with it (the engine never offers to go on).
    virtual bool OnCertificateError(cef_errorcode_t cert_error, const CefString& request_url,
                                    CefRefPtr<CefAllowCertificateErrorCallback> callback) {
        (void)cert_error, (void)request_url, (void)callback;
        return false;
    }
    // True: the client answers through `callback`, now or later. False refuses the quota.
    virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64 new_size,
                                CefRefPtr<CefQuotaCallback> callback) {
        (void)browser, (void)origin_url, (void)new_size, (void)callback;
        return false;
    }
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
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
        (void)browser, (void)status;
    }
};
