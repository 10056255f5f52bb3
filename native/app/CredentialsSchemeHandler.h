#pragma once
// The handler of one "credentials" request: the page hands over the device credentials in the
// request headers "oxuToken" and "signingKey" (both: stored), or withdraws them (either missing:
// cleared). The answer is 200 with no body. The values are never logged.
// Thread: the engine's IO thread.

#include "app/FixedStatusResourceHandler.h"

namespace Vorlyn {

class CredentialsSchemeHandler : public FixedStatusResourceHandler {
public:
    CredentialsSchemeHandler();

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
};

}  // namespace Vorlyn
