#pragma once
// What the service clients build requests with and read outcomes from: an engine request, the
// JSON POST headers, a finished transfer's error and status, the success test and the name of an
// outcome for metrics.
// Thread: any; the engine objects one thread at a time.

#include <string>
#include <utility>

#include "net/HTTPStatus.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

// A new engine request; `flags` are the engine's request flags (UR_FLAG_SKIP_CACHE to bypass
// its cache).
CefRefPtr<CefRequest> createCefRequest(const CefString& url, int flags, const CefString& method);

// Gives the request a new post data of one bytes element holding `bytes`.
void setBytesPostData(CefRefPtr<CefRequest> request, const std::string& bytes);

// Adds "Content-Encoding", "Content-Type", "Accept" and "X-Qel-Target" (the service operation's
// full name) beside the headers already there, which stay, also under the same names.
void setJsonPostHeaders(const CefString& target, CefRefPtr<CefRequest> request);

// The engine's error code, and the response status (NONE without a response).
std::pair<cef_errorcode_t, HTTPStatus::Code> getRequestErrorAndStatus(CefRefPtr<CefURLRequest> request);

// The transfer worked and the status, if any, is below 400.
bool isRequestSuccessful(CefRefPtr<CefURLRequest> request);

// "CefFailure_<error>" when the engine reports an error, else "Failure_<status>" for a status of
// 400 or more and "Success_<status>" below.
std::wstring makeFailureName(CefRefPtr<CefURLRequest> request);

}  // namespace Vorlyn
