#pragma once
// The one entry for requests to protected services, in either process: in the browser process
// the request is signed in place and sent; elsewhere, where the credentials are not, its URL's
// scheme becomes "reqsign", so the browser process signs and sends it and relays the answer.
// Retries and reports are those of URLRequest, on the sending side; in the renderer every retry
// is signed afresh by the browser.
// Thread: as createURLRequest.

#include "net/URLRequest.h"

namespace Vorlyn {

CefRefPtr<URLRequest> createSignedURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client,
                                             RetryPolicy* policy, size_t maxBodyBytes = URLRequest::kUnboundedBody);

}  // namespace Vorlyn
