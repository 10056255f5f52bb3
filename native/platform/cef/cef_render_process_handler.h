// Renderer-process callbacks, all on TID_RENDERER, in this order: OnRenderThreadCreated,
// OnWebKitInitialized, OnBrowserCreated, then per navigation OnBeforeNavigation and the commit,
// then OnContextReleased of the frame's previous document and OnContextCreated of the new one before
// any script of it runs, ..., OnBrowserDestroyed (after every context of the browser was released;
// also when the browser process goes away), after which CefExecuteProcess returns.
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_load_handler.h"
#include "cef/cef_request.h"
#include "cef/cef_v8.h"
#include "cef/cef_values.h"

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
    // Every navigation of a frame, browser- or script-initiated, while the page is shown in this
    // process (a browser's first load, before its page has a process, is not asked); the browser
    // holds it until this returns; true cancels it (as OnBeforeBrowse does), and so does an
    // exception escaping it. `request`: URL and method. WebKit does not say which frame navigates:
    // `frame` is the main frame, also for a child frame's own navigation, unless the navigation
    // targets a child frame by its name.
    virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, NavigationType navigation_type,
                                    bool is_redirect) {
        (void)browser, (void)frame, (void)request, (void)navigation_type, (void)is_redirect;
        return false;
    }
    // The frame's new document has a script context; the context is current during the call.
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {
        (void)browser, (void)frame, (void)context;
    }
    // The context goes (the frame already shows its next URL); its native functions, accessors and
    // user data are released right after this returns. When the frame committed its next document,
    // WebKit has already given the frame's window to it: Eval still runs in the released
    // document's global scope and finds its globals (through that document's own eval, which a
    // content security policy without 'unsafe-eval' refuses), but GetGlobal() and `window` are
    // the frame's window, which shows the next document: write nothing to them here.
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {
        (void)browser, (void)frame, (void)context;
    }
    // An exception no script caught; only when the settings ask for a stack trace of at least one
    // frame. The trace may be empty.
    virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                     CefRefPtr<CefV8StackTrace> stackTrace) {
        (void)browser, (void)frame, (void)context, (void)exception, (void)stackTrace;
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
