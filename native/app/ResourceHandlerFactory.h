#pragma once
// A provider of native answers to the main browser's resource loads: the request handler asks
// each factory in turn whether it handles a request, and the first that does supplies the
// resource handler that answers it.
// Thread: the engine's IO thread.

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_resource_handler.h"

namespace Vorlyn {

class ResourceHandlerFactory : public virtual CefBase {
public:
    virtual bool handlesRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request) = 0;
    virtual CefRefPtr<CefResourceHandler> getResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                             CefRefPtr<CefRequest> request) = 0;
};

}  // namespace Vorlyn
