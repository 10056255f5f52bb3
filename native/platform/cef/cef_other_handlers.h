// Handlers a client may offer that this engine never calls: it has no downloads, focus traversal,
// geolocation or off-screen painting. Declared so clients can name them.
#pragma once

#include "cef/cef_browser.h"

class CefDownloadHandler : public virtual CefBase {};

class CefFocusHandler : public virtual CefBase {
public:
    virtual void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) { (void)browser, (void)next; }
    virtual void OnGotFocus(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

class CefGeolocationHandler : public virtual CefBase {};

class CefRenderHandler : public virtual CefBase {};
