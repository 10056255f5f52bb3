// File dialogs RunFileDialog asks for, on TID_UI. A client that returns true answers through the
// callback; otherwise the engine shows its own dialog. A page's file input (which WebKit opens only
// on the user's click) shows WebKit's own file dialog, which is not put to this handler.
#pragma once

#include <vector>

#include "cef/cef_browser.h"

class CefFileDialogCallback : public virtual CefBase {
public:
    virtual void Continue(const std::vector<CefString>& file_paths) = 0;
    virtual void Cancel() = 0;
};

class CefDialogHandler : public virtual CefBase {
public:
    virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                              const CefString& default_file_name, const std::vector<CefString>& accept_types,
                              CefRefPtr<CefFileDialogCallback> callback) {
        (void)browser, (void)mode, (void)title, (void)default_file_name, (void)accept_types, (void)callback;
        return false;
    }
};
