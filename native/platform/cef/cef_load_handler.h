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
    // After the document's load event, with the status of the committed response.
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
        (void)browser, (void)frame, (void)httpStatusCode;
    }
    // A load that failed before commit (no start or end for it); ERR_ABORTED when it was
    // cancelled or superseded.
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                             const CefString& errorText, const CefString& failedUrl) {
        (void)browser, (void)frame, (void)errorCode, (void)errorText, (void)failedUrl;
    }
};
