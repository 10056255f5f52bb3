#pragma once
// The main browser's admission rule for the resource loads of one URL scheme: the request handler
// files a filter under its scheme, asks it whether a load may happen and then lets it change the
// request before it leaves (where requests are signed).
// Thread: the engine's IO thread; allowResourceRequest also on its UI thread, for navigations, so it
// reads only what was set before the main browser existed.

#include <QString>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_request.h"

namespace Vorlyn {

class ResourceLoadFilter : public virtual CefBase {
public:
    // The scheme the filter serves ("https"); read once, when the filter is added.
    virtual QString scheme() = 0;
    // Whether the load may happen. Only the request's URL decides.
    virtual bool allowResourceRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request) = 0;
    // Changes an admitted request in place before it is sent.
    virtual void modifyResourceRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefRequest> request) = 0;
};

}  // namespace Vorlyn
