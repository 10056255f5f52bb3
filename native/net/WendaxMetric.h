#pragma once
// One metric request to the cloud library service: the operation's path, its fixed headers and
// its JSON body, all decided when the object is made; the metrics reporter adds what belongs to
// the sending (request id, length, signature). Every text a body takes in is JSON-escaped, so an
// action name or a detail with a quote or a backslash still gives a body the service can read.
// Thread: made and used on the browser's UI thread; only the reference count is atomic.

#include <string>

#include "platform/cef/cef_request.h"

namespace Vorlyn {

class WendaxMetric : public virtual CefBase {
public:
    ~WendaxMetric() override;

    // The path of the operation on the service host ("/wendax/v3/...").
    virtual std::wstring getOperation() const = 0;

    // "https://" + the current service domain, read now (the domain may have changed since the
    // object was made), + the operation.
    CefString getUrl() const;
    CefRequest::HeaderMap getHeaders() const { return m_headers; }
    CefString getBody() const { return m_body; }

protected:
    // Sets the headers both kinds send, with the service domain of this moment, and the operation's
    // target header.
    explicit WendaxMetric(const std::string& target);
    void setBody(const std::string& utf8) { m_body = CefString(utf8); }

    // The text as it stands between the quotes of a JSON string.
    static std::string jsonText(const CefString& text);

private:
    CefRequest::HeaderMap m_headers;
    CefString m_body;
};

}  // namespace Vorlyn
