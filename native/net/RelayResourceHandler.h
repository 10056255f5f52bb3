#pragma once
// The base of a resource handler that answers a load by way of a URL request of its own (a signed
// relay, a lyrics service request, an art fetch): the engine's two handler interfaces in one
// object, with what such a handler never uses answered once here. The outgoing request's progress
// is not followed, a server that asks for credentials gets none (the request then ends with the
// server's answer), and cookies are allowed both ways as the engine's default has it.
// Thread: the engine's IO thread, for the handler's calls and for the outgoing request's.

#include "platform/cef/cef_resource_handler.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class RelayResourceHandler : public CefResourceHandler, public CefURLRequestClient {
public:
    bool CanGetCookie(const CefCookie& cookie) override;
    bool CanSetCookie(const CefCookie& cookie) override;

    void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;
};

}  // namespace Vorlyn
