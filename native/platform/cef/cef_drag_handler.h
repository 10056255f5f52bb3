// Drags entering a browser, on TID_UI.
#pragma once

#include <vector>

#include "cef/cef_browser.h"

class CefDragData : public virtual CefBase {
public:
    virtual bool IsLink() = 0;
    virtual bool IsFragment() = 0;
    virtual bool IsFile() = 0;
    virtual CefString GetLinkURL() = 0;
    virtual CefString GetFileName() = 0;
    // Empty (and false) when the drag carries no files.
    virtual bool GetFileNames(std::vector<CefString>& names) = 0;
};

class CefDragHandler : public virtual CefBase {
public:
    // False lets the drag proceed; true refuses it.
    virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                             DragOperationsMask mask) {
        (void)browser, (void)dragData, (void)mask;
        return false;
    }
};
