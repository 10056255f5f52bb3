// Engine-side forms of requests and responses: deep copies with a chosen read-only state, the
// plain response data the network side fills, and the list forms that cross the process socket.
// Thread: any; each object is used by one thread at a time.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/cef/cef_request.h"
#include "platform/cef/cef_response.h"
#include "platform/cef/cef_values.h"

namespace cef_engine {

struct ResponseData {
    int status = 0;
    std::string statusText;
    std::string mimeType;
    // Every header line in received order, names in received case.
    std::vector<std::pair<std::string, std::string>> headers;
};

CefRefPtr<CefPostData> copyPostData(CefRefPtr<CefPostData> source, bool readOnly);
CefRefPtr<CefRequest> copyRequest(CefRefPtr<CefRequest> source, bool readOnly,
                                  cef_resource_type_t type = RT_SUB_RESOURCE,
                                  cef_transition_type_t transition = TT_EXPLICIT);
CefRefPtr<CefResponse> makeResponse(const ResponseData& data, bool readOnly);
ResponseData responseData(CefRefPtr<CefResponse> response);

// [url, method, [[name, value]...], flags, first party, [[type, bytes or file]...] or null]
CefRefPtr<CefListValue> requestToList(CefRefPtr<CefRequest> request);
// Null (with a reason) for a list of the wrong shape.
CefRefPtr<CefRequest> requestFromList(CefListValue* list, cef_resource_type_t type, std::string* error);
// [status, status text, mime type, [[name, value]...]]
CefRefPtr<CefListValue> responseToList(const ResponseData& data);
bool responseFromList(CefListValue* list, ResponseData& out);

}  // namespace cef_engine
