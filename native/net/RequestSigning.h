#pragma once
// Signs a request to the service's protected endpoints with the device credentials. Until the
// signing key is put to use the signature header carries a fixed placeholder; the algorithm and
// token headers are the real ones, so the service side sees what a signed request carries.
// Thread: any (the engine's IO thread in practice).

#include "platform/cef/cef_request.h"

namespace Vorlyn {
namespace RequestSigning {

// With credentials: sets "x-oxu-alg" ("SHA256withRSA:1.0"), "x-oxu-signature" and "x-oxu-token"
// on the request, replacing any of those it had. Without: logs the ERROR event
// "noCredentialsFoundForSigning" with the URL and leaves the request unchanged.
void SignRequest(CefRefPtr<CefRequest> request);

}  // namespace RequestSigning
}  // namespace Vorlyn
