#include "platform/cef/cef_request.h"


#include "platform/cef/engine/Engine.h"

namespace {

class RequestImpl : public CefRequest {
public:
    bool IsReadOnly() override { return readOnly_; }
    CefString GetURL() override { return url_; }
    void SetURL(const CefString& url) override {
        if (!readOnly_) url_ = url;
    }
    CefString GetMethod() override { return method_; }
    void SetMethod(const CefString& method) override {
        if (!readOnly_) method_ = method;
    }
    void GetHeaderMap(HeaderMap& headerMap) override { headerMap = headers_; }
    void SetHeaderMap(const HeaderMap& headerMap) override {
        if (!readOnly_) headers_ = headerMap;
    }
    int GetFlags() override { return flags_; }
    void SetFlags(int flags) override {
        if (!readOnly_) flags_ = flags;
    }
    CefString GetFirstPartyForCookies() override { return firstParty_; }
    void SetFirstPartyForCookies(const CefString& url) override {
        if (!readOnly_) firstParty_ = url;
    }

    bool readOnly_ = false;

private:
    CefString url_;
    CefString method_ = "GET";
    HeaderMap headers_;
    int flags_ = 0;
    CefString firstParty_;
    IMPLEMENT_REFCOUNTING(RequestImpl);
};

}  // namespace

CefRefPtr<CefRequest> CefRequest::Create() { return new RequestImpl; }

namespace cef_engine {

CefRefPtr<CefRequest> makeRequest(const CefString& url, bool readOnly) {
    RequestImpl* r = new RequestImpl;
    r->SetURL(url);
    r->readOnly_ = readOnly;
    return r;
}

}  // namespace cef_engine
