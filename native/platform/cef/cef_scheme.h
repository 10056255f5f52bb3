// Custom scheme handler factories: a registered factory answers loads of its scheme (and domain,
// empty = every host) with a resource handler, before the network. A null handler fails a custom
// scheme with ERR_UNKNOWN_URL_SCHEME and leaves http(s) to the network.
// Thread: registration in the browser process from any thread after CefInitialize; Create is
// called on TID_IO (browser and frame null for a CefURLRequest).
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_resource_handler.h"

class CefSchemeHandlerFactory : public virtual CefBase {
public:
    virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 const CefString& scheme_name, CefRefPtr<CefRequest> request) = 0;
};

// False for an empty scheme name, outside the browser process and before CefInitialize. A later
// registration for the same scheme and domain replaces the earlier one; a null factory removes it.
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
bool CefClearSchemeHandlerFactories();
