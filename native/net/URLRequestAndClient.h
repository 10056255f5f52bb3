#pragma once
// An engine URL request held together with the client it reports to, so that both outlive the
// request's own callback: copying adds a reference to each, and the request is let go before its
// client.
// Thread: any; one thread at a time.

#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class URLRequestAndClient {
public:
    URLRequestAndClient() = default;
    URLRequestAndClient(CefRefPtr<CefURLRequest> request, CefRefPtr<CefURLRequestClient> client)
        : m_request(request), m_client(client) {}
    URLRequestAndClient(const URLRequestAndClient&) = default;
    URLRequestAndClient& operator=(const URLRequestAndClient&) = default;
    ~URLRequestAndClient() {
        m_request = nullptr;
        m_client = nullptr;
    }

    CefRefPtr<CefURLRequest> request() const { return m_request; }

private:
    CefRefPtr<CefURLRequest> m_request;
    CefRefPtr<CefURLRequestClient> m_client;
};

}  // namespace Vorlyn
