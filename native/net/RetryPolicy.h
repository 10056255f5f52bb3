#pragma once
// Decides whether a failed web request is sent again, after how long, and on which engine thread.
// A policy serves exactly one request, which owns it and asks it after every failed attempt.
// Thread: the thread of the request's current attempt.

#include <cstdint>

#include "net/HTTPStatus.h"
#include "platform/cef/cef_base.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {

class URLRequest;

class RetryPolicy {
public:
    virtual ~RetryPolicy() = default;
    // Whether the attempt that failed with this engine error and status is sent again.
    virtual bool shouldRetry(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) = 0;
    // The wait before the next attempt in milliseconds; asked once per retry, right after
    // shouldRetry said yes.
    virtual uint16_t nextDelay() = 0;
    // The engine thread the next attempt is started on.
    virtual cef_thread_id_t threadId() = 0;
};

}  // namespace Vorlyn
