#include "net/SignedURLRequest.h"

#include "ipc/ProcessType.h"
#include "net/RequestSigning.h"
#include "platform/cef/cef_url.h"

namespace Vorlyn {

CefRefPtr<URLRequest> createSignedURLRequest(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client,
                                             RetryPolicy* policy, size_t maxBodyBytes) {
    if (isBrowserProcess()) {
        RequestSigning::SignRequest(request);
    } else {
        CefURLParts parts;
        CefString url;
        // A URL that does not parse is sent as it is, and fails on its own.
        if (CefParseURL(request->GetURL(), parts)) {
            parts.spec = CefString();
            parts.scheme = CefString("reqsign");
            if (CefCreateURL(parts, url))
                request->SetURL(url);
        }
    }
    return createURLRequest(request, client, policy, maxBodyBytes);
}

}  // namespace Vorlyn
