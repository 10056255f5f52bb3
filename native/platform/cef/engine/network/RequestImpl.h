// The engine's CefRequest, CefPostData and CefPostDataElement, and their engine-side forms: deep
// copies with a chosen read-only state and resource type, and the request as it travels from a
// renderer to the browser.
// Thread: any, one thread at a time per object.
#pragma once

#include <string>

#include "cef/cef_request.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

// One piece of a body: nothing, bytes or a file's name. type_ says which of bytes_ and file_ is
// meaningful; the SetTo methods change type and content together.
class PostDataElementImpl : public CefPostDataElement {
public:
    bool IsReadOnly() override { return readOnly_; }
    void SetToEmpty() override;
    void SetToFile(const CefString& fileName) override;
    void SetToBytes(size_t size, const void* bytes) override;
    Type GetType() override { return type_; }
    CefString GetFile() override { return file_; }
    size_t GetBytesCount() override { return bytes_.size(); }
    size_t GetBytes(size_t size, void* bytes) override;

    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

private:
    bool readOnly_ = false;
    Type type_ = PDE_TYPE_EMPTY;
    // Raw bytes, which may include zeros; the length is size(), never a terminator.
    std::string bytes_;
    CefString file_;
    IMPLEMENT_REFCOUNTING(PostDataElementImpl);
};

// An ordered list of shared elements. Its read-only flag guards the list alone: GetElements hands
// out the same element objects, which can still be changed unless each is locked too, as
// copyPostData does.
class PostDataImpl : public CefPostData {
public:
    bool IsReadOnly() override { return readOnly_; }
    size_t GetElementCount() override { return elements_.size(); }
    void GetElements(ElementVector& elements) override { elements = elements_; }
    bool RemoveElement(CefRefPtr<CefPostDataElement> element) override;
    bool AddElement(CefRefPtr<CefPostDataElement> element) override;
    void RemoveElements() override;

    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

private:
    bool readOnly_ = false;
    ElementVector elements_;
    IMPLEMENT_REFCOUNTING(PostDataImpl);
};

// A request whose setters obey readOnly_ while the getters hand out values, apart from the body,
// which is returned as the shared object itself. A locked request therefore needs a locked body as
// well; copyRequest passes its flag on to both.
class RequestImpl : public CefRequest {
public:
    bool IsReadOnly() override { return readOnly_; }
    CefString GetURL() override { return url_; }
    void SetURL(const CefString& url) override;
    CefString GetMethod() override { return method_; }
    void SetMethod(const CefString& method) override;
    CefRefPtr<CefPostData> GetPostData() override { return postData_; }
    void SetPostData(CefRefPtr<CefPostData> postData) override;
    void GetHeaderMap(HeaderMap& headerMap) override { headerMap = headers_; }
    void SetHeaderMap(const HeaderMap& headerMap) override;
    void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
             const HeaderMap& headerMap) override;
    int GetFlags() override { return flags_; }
    void SetFlags(int flags) override;
    CefString GetFirstPartyForCookies() override { return firstParty_; }
    void SetFirstPartyForCookies(const CefString& url) override;
    ResourceType GetResourceType() override { return resourceType_; }
    TransitionType GetTransitionType() override { return transitionType_; }

    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Sets the kind even on a read-only request, as it does not test readOnly_.
    void setKind(ResourceType type, TransitionType transition);

private:
    bool readOnly_ = false;
    ResourceType resourceType_ = RT_SUB_RESOURCE;
    TransitionType transitionType_ = TT_EXPLICIT;
    CefString url_;
    // The default that makes makeRequest's result a GET without a call to SetMethod.
    CefString method_ = "GET";
    CefRefPtr<CefPostData> postData_;
    HeaderMap headers_;
    int flags_ = 0;
    CefString firstParty_;
    IMPLEMENT_REFCOUNTING(RequestImpl);
};

// A GET of `url`.
CefRefPtr<CefRequest> makeRequest(const CefString& url, bool readOnly);
// Null for a null source. File elements are copied by name; the file is not read.
CefRefPtr<CefPostData> copyPostData(CefRefPtr<CefPostData> source, bool readOnly);
// `source` must not be null: it is used without a test. `type` and `transition` replace the
// source's own.
CefRefPtr<CefRequest> copyRequest(CefRefPtr<CefRequest> source, bool readOnly,
                                  cef_resource_type_t type = RT_SUB_RESOURCE,
                                  cef_transition_type_t transition = TT_EXPLICIT);

// The request as a renderer sends it to the browser, and back: a writable request of `type`.
wire::RequestData requestData(CefRefPtr<CefRequest> request);
// Restores repeated headers and keeps an absent body apart from an empty one.
CefRefPtr<CefRequest> requestFrom(const wire::RequestData& data, cef_resource_type_t type);

}  // namespace cef_engine
