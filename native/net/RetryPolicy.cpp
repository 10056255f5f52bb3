/*
 * Answers no to every retry, ignoring the request, the error and the status.
 */
#include "net/RetryPolicy.h"

#include "net/URLRequest.h"

namespace Vorlyn {

bool NoRetryPolicy::shouldRetry(CefRefPtr<URLRequest> /*request*/, cef_errorcode_t /*errorCode*/,
                                HTTPStatus::Code /*httpStatus*/) {
    return false;
}

}  // namespace Vorlyn
