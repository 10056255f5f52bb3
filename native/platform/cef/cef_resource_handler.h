// CefResourceHandler: answers one load in place of the network. Called on TID_IO in slot order:
// ProcessRequest, then (after the callback's Continue, at once or later from any thread)
// GetResponseHeaders, then ReadResponse until it returns false or response_length bytes were
// read. Cancel comes when the requester cancels or goes away, at any time before completion
// (also before Continue), never after.
#pragma once

#include "cef/cef_callback.h"
#include "cef/cef_cookie.h"
#include "cef/cef_request.h"
#include "cef/cef_response.h"
#include "cef/cef_types.h"

class CefResourceHandler : public virtual CefBase {
public:
    // False fails the request (ERR_FAILED); true: call `callback` Continue when the headers are
    // ready, or Cancel to fail the request.
    virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
    // `response` arrives as status 200, no status text, no mime type, no headers.
    // `response_length` -1 when unknown; a non-empty `redirectUrl` redirects the request.
    virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length,
                                    CefString& redirectUrl) = 0;
    // True with bytes: data; false: the end; true with 0 bytes: call `callback` Continue when
    // more is ready.
    virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) = 0;
    // Never called: a load a resource handler answers is sent no cookies, and its answer's
    // Set-Cookie lines are not stored.
    virtual bool CanGetCookie(const CefCookie& cookie) {
        (void)cookie;
        return true;
    }
    // Never called, as CanGetCookie.
    virtual bool CanSetCookie(const CefCookie& cookie) {
        (void)cookie;
        return true;
    }
    virtual void Cancel() = 0;
};
