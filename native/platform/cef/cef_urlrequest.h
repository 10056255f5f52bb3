// CefURLRequest: a request made by native code, in the browser or a renderer, carried out by the
// browser process (scheme handler factories first, then the network; never a browser's request
// handler). Its redirects are put to the URL-request handler (CefSetURLRequestHandler) when there
// is one.
// Delivery: every client callback runs on the thread that created the request, as a posted task,
// never inside Create or Cancel; per received block OnDownloadData then OnDownloadProgress; an HTTP
// status of 400 or more completes as a success with that status; exactly one OnRequestComplete,
// last; after Cancel returns no data or progress arrives, then one completion with UR_CANCELED and
// ERR_ABORTED. The engine holds the client until OnRequestComplete has returned.
// Thread: Create on TID_UI, TID_IO, TID_FILE or TID_RENDERER (null elsewhere, before start-up and
// after shutdown); the getters and Cancel from any thread.
#pragma once

#include "cef/cef_callback.h"
#include "cef/cef_request.h"
#include "cef/cef_request_handler.h"
#include "cef/cef_response.h"
#include "cef/cef_types.h"

enum cef_urlrequest_status_t {
    UR_UNKNOWN = 0,
    UR_SUCCESS = 1,
    UR_IO_PENDING = 2,
    UR_CANCELED = 3,
    UR_FAILED = 4,
};

class CefURLRequest;

class CefURLRequestClient : public virtual CefBase {
public:
    virtual void OnRequestComplete(CefRefPtr<CefURLRequest> request) = 0;
    // Only with UR_FLAG_REPORT_UPLOAD_PROGRESS; `total` is the body size.
    virtual void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) = 0;
    // `total` is the Content-Length, or -1 when unknown.
    virtual void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) = 0;
    virtual void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t data_length) = 0;
    // A 401/407 challenge. False completes the request with that response.
    virtual bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                                    const CefString& scheme, CefRefPtr<CefAuthCallback> callback) = 0;
};

class CefURLRequest : public virtual CefBase {
public:
    typedef cef_urlrequest_status_t Status;
    typedef cef_errorcode_t ErrorCode;

    // Copies `request` and starts at once. A bad URL or scheme completes later with the error.
    static CefRefPtr<CefURLRequest> Create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client);

    // The request as sent (read-only).
    virtual CefRefPtr<CefRequest> GetRequest() = 0;
    virtual CefRefPtr<CefURLRequestClient> GetClient() = 0;
    virtual Status GetRequestStatus() = 0;
    virtual ErrorCode GetRequestError() = 0;
    // Null until response headers arrived; stays null when none did.
    virtual CefRefPtr<CefResponse> GetResponse() = 0;
    virtual void Cancel() = 0;
};

// The judge of the redirects of every CefURLRequest, whichever process made it: before a redirect
// is followed the handler's OnResourceRedirect is asked (browser and frame null; an emptied
// `new_url` refuses the redirect), then its OnBeforeResourceLoad with the redirected request as it
// will leave (browser and frame null; true refuses it; the headers it leaves go along). A refused
// redirect completes the request as failed with ERR_UNSAFE_REDIRECT, logged; so does one whose
// judge throws (logged as well), as what it would have answered is unknown. Nothing else of the
// handler is called, and never for a request's first hop, which is the code's that made it.
// Without a handler (the start; null removes it) redirects are followed unasked. The handler is
// called on TID_IO and kept until it is replaced or CefShutdown.
// Thread: any, in the browser process after CefInitialize; false elsewhere.
bool CefSetURLRequestHandler(CefRefPtr<CefRequestHandler> handler);
