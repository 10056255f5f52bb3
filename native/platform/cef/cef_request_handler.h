// Request handler callbacks that are not about resource loading: navigation, quota, external
// protocols, plug-ins and renderer termination. OnBeforeBrowse and OnRenderProcessTerminated come
// on TID_UI, OnQuotaRequest on TID_IO.
#pragma once

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_request.h"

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
