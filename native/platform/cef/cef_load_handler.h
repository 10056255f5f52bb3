// Load callbacks of a browser's frames, on TID_UI.
#pragma once

#include "cef/cef_browser.h"

class CefLoadHandler : public virtual CefBase {
public:
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward) {
        (void)browser, (void)isLoading, (void)canGoBack, (void)canGoForward;
    }
    // At commit, for every frame.
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) { (void)browser, (void)frame; }
    // After the document's load event, with the status of the committed response. A child frame's
    // status is what its document's navigation timing tells, 200 when it tells none: WebKit gives
    // no response of a child frame's document.
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
        (void)browser, (void)frame, (void)httpStatusCode;
    }
    // A load of the main frame that failed before commit (no start or end for it), with the URL the
    // load started with, also when a server redirect took it elsewhere; ERR_ABORTED when it was
    // cancelled, superseded or refused (a refused navigation is told of the main frame, whichever
    // frame it was for). Any other failure of a child frame's load is not told: WebKit hides it.
    // A main document too large to keep fails with ERR_FILE_TOO_BIG, also after its start was told:
    // one that declares too much is refused before its body is read; one without a length or
    // compressed that decoded more than 64 MiB its web process has not taken, or a load under which
    // the page's web process holds more than its memory limit (its document, a child frame, a
    // request, an image, a script), ends with that web process (its transfer alone, before its
    // commit), which cancels its transfers. That end is not told to OnRenderProcessTerminated; the
    // main frame is renewed before OnLoadError comes (its URL kept), as after any end of a web
    // process, and the next load starts and ends as usual in a new one. After the load the same limit holds for the page's whole
    // life: the page's web process is ended, told to OnRenderProcessTerminated as TS_PROCESS_OOM.
    // WebKit's network process past its own limit fails the loads under way through it, in every
    // browser, and ends no page. A load of the main frame asked for while its document still
    // streams, or while the page navigates itself, stops its script in its beforeunload, stops the
    // load or stops answering, starts within seconds: the old load fails with ERR_ABORTED, the page's
    // own navigations are refused meanwhile, and its web process is ended where it keeps the view
    // (no OnRenderProcessTerminated). One the person's "stay" at the page's beforeunload refused fails
    // with ERR_ABORTED. A load under way when the page's web process ends fails with ERR_ABORTED,
    // also after its start was told, before OnRenderProcessTerminated. A server redirect of the main
    // frame's load to a data: URL fails with ERR_UNSAFE_REDIRECT after its start was told: WebKit
    // refuses it having put an empty document in the page's place, which the frame then shows (its
    // URL the redirecting one, which is the failed URL too); one to a file ends the web process (WebKit
    // refuses it, then ends the process that reported the refusal).
    // Of main frame loads asked for in a row, each one the next replaced is told as ERR_ABORTED with
    // its own URL; a URL asked for as the page's web process ends is carried out in the next one, a
    // document from a string then fails with ERR_FAILED when that end was a crash.
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                             const CefString& errorText, const CefString& failedUrl) {
        (void)browser, (void)frame, (void)errorCode, (void)errorText, (void)failedUrl;
    }
};
