/*
 * Updates the stored device credentials from the request's headers, then leaves the fixed reply to
 * the base class.
 */
#include "app/CredentialsSchemeHandler.h"

#include "Util/src/LogStream.h"
#include "net/DeviceCredentials.h"

namespace Vorlyn {

CredentialsSchemeHandler::CredentialsSchemeHandler() : FixedStatusResourceHandler(200, "OK") {}

bool CredentialsSchemeHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    const auto token = headers.find(CefString("oxuToken"));
    const auto signingKey = headers.find(CefString("signingKey"));
    // Only presence is tested: a header with an empty value still counts and is passed to
    // saveCredentials.
    if (token != headers.end() && signingKey != headers.end()) {
        DeviceCredentials::saveCredentials(token->second.ToString(), signingKey->second.ToString());
    } else {
        VORLYN_LOG(Logging::Info, "CredentialsSchemeHandler")
            << "Received credentials request that is missing a credential header.  Clearing credentials.";
        DeviceCredentials::clearCredentials();
    }
    // Comes after the store or clear, so the credentials are settled before the base class handles
    // the reply.
    return FixedStatusResourceHandler::ProcessRequest(request, callback);
}

}  // namespace Vorlyn
