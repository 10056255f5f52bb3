// The engine's CefResponse, and the plain response data the network fills: the URL that answered,
// status, status text, mime type and every header line in received order, names in received case.
// Thread: any, one thread at a time per object.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cef/cef_response.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

struct ResponseData {
    // Where the load ended, after redirects; set by the load, not by a job.
    std::string url;
    int status = 0;
    std::string statusText;
    std::string mimeType;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A map keeps received order inside one name only, so the lines are also kept in a list.
class ResponseImpl : public CefResponse {
public:
    bool IsReadOnly() override { return readOnly_; }
    CefString GetURL() override { return url_; }
    void SetURL(const CefString& url) override;
    int GetStatus() override { return status_; }
    void SetStatus(int status) override;
    CefString GetStatusText() override { return statusText_; }
    void SetStatusText(const CefString& statusText) override;
    CefString GetMimeType() override { return mimeType_; }
    void SetMimeType(const CefString& mimeType) override;
    CefString GetHeader(const CefString& name) override;
    void GetHeaderMap(HeaderMap& headerMap) override;
    void SetHeaderMap(const HeaderMap& headerMap) override;

    static CefRefPtr<ResponseImpl> of(const ResponseData& data, bool readOnly);
    ResponseData data() const;

private:
    bool readOnly_ = false;
    CefString url_;
    int status_ = 0;
    CefString statusText_;
    CefString mimeType_;
    std::vector<std::pair<CefString, CefString>> lines_;
    IMPLEMENT_REFCOUNTING(ResponseImpl);
};

// What `response` holds (a resource handler's, filled by the client).
ResponseData responseData(CefRefPtr<CefResponse> response);

// The response as the browser reports it to a renderer, and back.
wire::ResponseLines responseLines(const ResponseData& data);
ResponseData responseFrom(const wire::ResponseLines& lines);

}  // namespace cef_engine
