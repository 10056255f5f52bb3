#pragma once
// The policy of requests that are sent once: every failure goes straight to the client.
// Thread: any; no state.

#include "net/RetryPolicy.h"

namespace Vorlyn {

class NoRetryPolicy : public RetryPolicy {
public:
    bool shouldRetry(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) override;
    uint16_t nextDelay() override;
    cef_thread_id_t threadId() override;
};

}  // namespace Vorlyn
