/*
 * Refuses a retry whatever the request, error or status, so the zero delay has no retry to space
 * out.
 */
#include "net/NoRetryPolicy.h"

#include "net/URLRequest.h"

namespace Vorlyn {

bool NoRetryPolicy::shouldRetry(CefRefPtr<URLRequest>, cef_errorcode_t, HTTPStatus::Code) { return false; }

uint16_t NoRetryPolicy::nextDelay() { return 0; }

cef_thread_id_t NoRetryPolicy::threadId() { return TID_IO; }

}  // namespace Vorlyn
