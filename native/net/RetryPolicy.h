#pragma once
// Whether and when a failed URL request is sent again. A policy serves one request, which owns it.
// Thread: the thread of the request's current attempt.

#include <cstdint>

#include "net/HTTPStatus.h"
#include "platform/cef/cef_types.h"
#include "platform/cef/cef_base.h"

namespace Vorlyn {

class URLRequest;

class RetryPolicy {
public:
    virtual ~RetryPolicy() = default;
    virtual bool shouldRetry(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) = 0;
    // Milliseconds before the next attempt; asked once per retry, right after shouldRetry said yes.
    virtual uint16_t nextDelay() = 0;
    // The engine thread the retry runs on.
    virtual cef_thread_id_t threadId() = 0;
};

// Never sends a request again.
class NoRetryPolicy : public RetryPolicy {
public:
    bool shouldRetry(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) override;
    uint16_t nextDelay() override { return 0; }
    cef_thread_id_t threadId() override { return TID_IO; }
};

}  // namespace Vorlyn
