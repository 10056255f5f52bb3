// Renderer-process callbacks, all on TID_RENDERER, in this order: OnRenderThreadCreated,
// OnWebKitInitialized, OnBrowserCreated, then per navigation OnBeforeNavigation and the commit,
// ..., OnBrowserDestroyed (also when the browser process goes away), after which
// CefExecuteProcess returns.
#pragma once

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_load_handler.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_values.h"

// A node of a page's document; this engine reports no focus changes, so none is ever handed out.
class CefDOMNode : public virtual CefBase {
public:
    virtual bool IsEditable() = 0;
};

class CefRenderProcessHandler : public virtual CefBase {
public:
    virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) { (void)extra_info; }
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) { (void)browser; }
    // The renderer has no load handler of its own.
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    // Every navigation of a frame, browser- or script-initiated; true cancels it.
    virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, NavigationType navigation_type,
                                    bool is_redirect) {
        (void)browser, (void)frame, (void)request, (void)navigation_type, (void)is_redirect;
        return false;
    }
    // Never called by this engine.
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefDOMNode> node) {
        (void)browser, (void)frame, (void)node;
    }
    // A message from the browser process; true when handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) {
        (void)browser, (void)source_process, (void)message;
        return false;
    }
};
