// Browser life span callbacks, on TID_UI.
#pragma once

#include "cef/cef_browser.h"

class CefClient;

struct CefPopupFeatures {
    int x = 0, y = 0, width = 0, height = 0;
    bool xSet = false, ySet = false, widthSet = false, heightSet = false;
    bool menuBarVisible = true, statusBarVisible = true, toolBarVisible = true, scrollbarsVisible = true;
};

class CefLifeSpanHandler : public virtual CefBase {
public:
    // A window the page opens (window.open, a link or form to another target), with the URL and
    // the link's target name (WebKit does not tell window.open's: empty), after WebKit's signal. True cancels the popup. The engine makes no popup
    // browsers: false is logged and cancels too. `frame` is the main frame.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                               const CefString& target_frame_name, const CefPopupFeatures& popupFeatures,
                               CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                               bool* no_javascript_access) {
        (void)browser, (void)frame, (void)target_url, (void)target_frame_name, (void)popupFeatures;
        (void)windowInfo, (void)client, (void)settings, (void)no_javascript_access;
        return false;
    }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
    // Never called: the engine runs no modal browser loops.
    virtual bool RunModal(CefRefPtr<CefBrowser> browser) {
        (void)browser;
        return false;
    }
    // False lets the engine destroy the browser's window and finish the close.
    virtual bool DoClose(CefRefPtr<CefBrowser> browser) {
        (void)browser;
        return false;
    }
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) { (void)browser; }
};
