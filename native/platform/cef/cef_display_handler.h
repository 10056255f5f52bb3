// Display callbacks (address, title, console), on TID_UI. Nothing here draws, so tooltips and
// status text never arise.
#pragma once

#include "cef/cef_browser.h"

class CefDisplayHandler : public virtual CefBase {
public:
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) {
        (void)browser, (void)frame, (void)url;
    }
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) { (void)browser, (void)title; }
    // Never called: this engine shows no tooltips.
    virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) {
        (void)browser, (void)text;
        return false;
    }
    // Never called: this engine has no status text (no pointer hovers a link).
    virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser, const CefString& value) { (void)browser, (void)value; }
    // True: the engine does not log the message itself.
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString& source,
                                  int line) {
        (void)browser, (void)message, (void)source, (void)line;
        return false;
    }
};
