// The callbacks the engine hands to the client to resume a load: CefCallback (a resource handler
// continues or cancels), CefAuthCallback (credentials for a 401/407 challenge) and
// CefAllowCertificateErrorCallback (a certificate error; this engine never offers one).
// Thread: any; only the first call counts, later calls are ignored.
#pragma once

#include "cef/cef_base.h"
#include "cef/cef_string.h"

class CefCallback : public virtual CefBase {
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};

class CefAuthCallback : public virtual CefBase {
public:
    virtual void Continue(const CefString& username, const CefString& password) = 0;
    virtual void Cancel() = 0;
};

class CefAllowCertificateErrorCallback : public virtual CefBase {
public:
    virtual void Continue(bool allow) = 0;
};
