#pragma once
// The owner of a URLRequest, told once how it ended: OnRequestComplete with the body of a request
// that succeeded, or OnRequestError when it failed and will not be sent again. The body is valid
// only during the call.
// Thread: the thread of the request's last attempt. That is the creating thread for the first
// attempt and the retry policy's thread afterwards: under ExponentialRetryPolicy in the browser
// process, a request made on the UI thread reports on the IO thread once it has been retried, so
// a client must accept either thread.

#include <vector>

#include "net/HTTPStatus.h"
#include "platform/cef/cef_base.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {

class URLRequest;

class URLRequestClient : public virtual CefBase {
public:
    virtual void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) = 0;
    // errorCode: the engine's network error, 0 when the transfer worked; httpStatus: NONE without
    // a response; responseData: what the last attempt received.
    virtual void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode,
                                HTTPStatus::Code httpStatus, const std::vector<char>& responseData) = 0;
};

}  // namespace Vorlyn
