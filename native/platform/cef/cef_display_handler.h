// Display callbacks (address, title, tooltip, status, console), on TID_UI.
#pragma once

#include "cef/cef_browser.h"

class CefDisplayHandler : public virtual CefBase {
public:
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {
        (void)browser, (void)frame, (void)url;
    }
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) { (void)browser, (void)title; }
    virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) {
        (void)browser, (void)text;
        return false;
    }
    virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) { (void)browser, (void)value; }
    // True: the engine does not log the message itself.
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString& source,
                                  int line) {
        (void)browser, (void)message, (void)source, (void)line;
        return false;
    }
};
