#pragma once
// The owner of calls to the compartment web service, told once per call how it ended:
// OnTamrelResponse for a status below 400 (also when the body did not parse: the document then
// carries the parse error), OnTamrelError when the call failed for good (after the retries of
// statuses of 500 or more and of engine errors). The document is valid only during the call and is
// empty (no root value) for an empty body.
// Thread: the thread of the call's last attempt (see Tamrel).

#include <string>

#include <rapidjson/document.h>

#include "net/HTTPStatus.h"
#include "platform/cef/cef_base.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {

class TamrelResponseClient : public virtual CefBase {
public:
    // `ttl`: how many seconds the answer may be kept, from its "Cache-Control" header.
    virtual void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                  HTTPStatus::Code httpStatus, int ttl) = 0;
    // `errorCode`: the engine's network error, 0 when the service answered with an error status.
    virtual void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document,
                               cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) = 0;
};

}  // namespace Vorlyn
