#pragma once
// What a StreamWriterRequestClient reports besides the bytes: progress and exactly one outcome per
// completed request.
// Thread: called on the engine thread that created the request.

#include "net/HTTPStatus.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class StreamWriterRequestClientObserver {
public:
    virtual ~StreamWriterRequestClientObserver() = default;
    virtual void requestUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) = 0;
    virtual void requestUpdated(CefRefPtr<CefURLRequest> request, int64 current, int64 total) = 0;
    // The transfer worked and the HTTP status, if any, is below 400.
    virtual void requestSuccessful(CefRefPtr<CefURLRequest> request, cef_errorcode_t error,
                                   CefRefPtr<CefResponse> response, HTTPStatus::Code status) = 0;
    virtual void requestCanceled(CefRefPtr<CefURLRequest> request, cef_errorcode_t error) = 0;
    // The transfer failed, or its HTTP status was 400 or more (then `error` is ERR_FAILED).
    virtual void requestFailure(CefRefPtr<CefURLRequest> request, cef_errorcode_t error) = 0;
};

}  // namespace Vorlyn
