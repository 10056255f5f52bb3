#pragma once
// Signs a request to the service's protected web services with the device credentials: the
// headers "x-oxu-alg" ("SHA256withRSA:1.0"), "x-oxu-token" (the device token) and
// "x-oxu-signature" (Base64 of the RSA PKCS #1 v1.5 SHA-256 signature of the corpus, ":", the
// UTC time stamp yyyy-MM-ddTHH:mm:ssZ). The corpus is the method, the URL's path with "?" query
// (escapes decoded; no scheme, host or port, and no fragment, which is never sent), the time stamp,
// the bytes elements of a POST body, and the token, joined by line feeds. A POST to "/auth/token"
// first gets the token-exchange body, which the signature then covers.
// Only an https URL of the service (ServiceUrls) is signed: the token and a signature go nowhere
// else. A request that cannot be signed is left unsigned, without any signing header, and logged;
// the service decides. Token and key bytes never reach the log, only lengths.
// Thread: any (the engine's IO thread and the threads that create signed requests).

#include "platform/cef/cef_request.h"

namespace Vorlyn {
namespace RequestSigning {

// Signs in place, replacing signing headers the request already had; a null request is ignored.
// A URL that is not an https URL of the service is refused (ERROR "signingRefused").
void SignRequest(CefRefPtr<CefRequest> request);
// Takes every signing header off the request.
void RemoveSigningHeaders(CefRefPtr<CefRequest> request);

}  // namespace RequestSigning
}  // namespace Vorlyn
