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
    // A line of the page's console, on TID_UI. The message of a console.log, info, warn, error or
    // debug call holds every value the page passed, separated by spaces: strings as they are, other
    // values in a readable form (objects and arrays at most three levels deep and a hundred entries
    // each, accessors named but not called); every message is cut to 64 Ki UTF-16 units. True: the
    // engine does not log the message itself.
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString& source,
                                  int line) {
        (void)browser, (void)message, (void)source, (void)line;
        return false;
    }
};
