/*
 * Holds a request and its body in memory behind the abstract interfaces, and makes copies of them
 * for the engine. A request points to a body, which keeps a list of elements, and each of these
 * three levels carries its own read-only flag that its setters test. The functions in cef_engine
 * fill an object through those same setters and set the flag last, since a flag set earlier would
 * turn the filling into a no-op.
 */
#include "platform/cef/cef_request.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/cef/engine/Engine.h"
#include "platform/cef/engine/NetRequest.h"

namespace {

class PostDataElementImpl : public CefPostDataElement {
public:
    bool IsReadOnly() override { return readOnly_; }
    void SetToEmpty() override {
        if (readOnly_) return;
        type_ = PDE_TYPE_EMPTY;
        bytes_.clear();
        file_.clear();
    }
    void SetToFile(const CefString& fileName) override {
        if (readOnly_) return;
        // Clearing first drops what an earlier call stored, so an element never holds a file name
        // and bytes together.
        SetToEmpty();
        type_ = PDE_TYPE_FILE;
        file_ = fileName;
    }
    void SetToBytes(size_t size, const void* bytes) override {
        if (readOnly_) return;
        SetToEmpty();
        type_ = PDE_TYPE_BYTES;
        // A null pointer or a size of 0 leaves an element of type PDE_TYPE_BYTES with a count of
        // 0, which GetType still tells apart from PDE_TYPE_EMPTY.
        if (bytes && size) bytes_.assign(static_cast<const char*>(bytes), size);
    }
    Type GetType() override { return type_; }
    CefString GetFile() override { return file_; }
    size_t GetBytesCount() override { return bytes_.size(); }
    size_t GetBytes(size_t size, void* bytes) override {
        // There is no read offset: with 10 bytes held, a `size` of 4 copies the first 4 and
        // returns 4, and a second call starts at the first byte again.
        size_t n = std::min(size, bytes_.size());
        if (n && bytes) std::memcpy(bytes, bytes_.data(), n);
        return bytes ? n : 0;
    }

    bool readOnly_ = false;

private:
    Type type_ = PDE_TYPE_EMPTY;
    std::string bytes_;
    CefString file_;
    IMPLEMENT_REFCOUNTING(PostDataElementImpl);
};

class PostDataImpl : public CefPostData {
public:
    bool IsReadOnly() override { return readOnly_; }
    size_t GetElementCount() override { return elements_.size(); }
    // Replaces the caller's vector with a copy of the list, but the elements are shared: changing
    // one obtained here changes this body.
    void GetElements(ElementVector& elements) override { elements = elements_; }
    bool RemoveElement(CefRefPtr<CefPostDataElement> element) override {
        if (readOnly_) return false;
        auto it = std::find(elements_.begin(), elements_.end(), element);
        if (it == elements_.end()) return false;
        elements_.erase(it);
        return true;
    }
    bool AddElement(CefRefPtr<CefPostDataElement> element) override {
        if (readOnly_ || !element) return false;
        // Compares pointers, not content: the same object is refused a second time, while another
        // element with equal bytes is accepted.
        if (std::find(elements_.begin(), elements_.end(), element) != elements_.end()) return false;
        elements_.push_back(element);
        return true;
    }
    void RemoveElements() override {
        if (!readOnly_) elements_.clear();
    }

    bool readOnly_ = false;

private:
    ElementVector elements_;
    IMPLEMENT_REFCOUNTING(PostDataImpl);
};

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
    // Hands out the body itself, not a copy; this request's flag does not protect it, only the
    // body's own flag does.
    CefRefPtr<CefPostData> GetPostData() override { return postData_; }
    void SetPostData(CefRefPtr<CefPostData> postData) override {
        if (!readOnly_) postData_ = postData;
    }
    void GetHeaderMap(HeaderMap& headerMap) override { headerMap = headers_; }
    void SetHeaderMap(const HeaderMap& headerMap) override {
        if (!readOnly_) headers_ = headerMap;
    }
    void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
             const HeaderMap& headerMap) override {
        if (readOnly_) return;
        url_ = url;
        method_ = method;
        postData_ = postData;
        headers_ = headerMap;
    }
    int GetFlags() override { return flags_; }
    void SetFlags(int flags) override {
        if (!readOnly_) flags_ = flags;
    }
    CefString GetFirstPartyForCookies() override { return firstParty_; }
    void SetFirstPartyForCookies(const CefString& url) override {
        if (!readOnly_) firstParty_ = url;
    }
    ResourceType GetResourceType() override { return resourceType_; }
    TransitionType GetTransitionType() override { return transitionType_; }

    bool readOnly_ = false;
    // The interface has no setter for these two, so copyRequest writes them directly.
    ResourceType resourceType_ = RT_SUB_RESOURCE;
    TransitionType transitionType_ = TT_EXPLICIT;

private:
    CefString url_;
    CefString method_ = "GET";
    CefRefPtr<CefPostData> postData_;
    HeaderMap headers_;
    int flags_ = 0;
    CefString firstParty_;
    IMPLEMENT_REFCOUNTING(RequestImpl);
};

}  // namespace

CefRefPtr<CefPostDataElement> CefPostDataElement::Create() { return new PostDataElementImpl; }
CefRefPtr<CefPostData> CefPostData::Create() { return new PostDataImpl; }
CefRefPtr<CefRequest> CefRequest::Create() { return new RequestImpl; }

namespace cef_engine {

CefRefPtr<CefRequest> makeRequest(const CefString& url, bool readOnly) {
    RequestImpl* r = new RequestImpl;
    r->SetURL(url);
    r->readOnly_ = readOnly;
    return r;
}

// Makes new element objects, so later changes to either body do not reach the other. For a file
// element only the name is copied; the file is not read.
CefRefPtr<CefPostData> copyPostData(CefRefPtr<CefPostData> source, bool readOnly) {
    if (!source) return nullptr;
    CefRefPtr<PostDataImpl> copy = new PostDataImpl;
    CefPostData::ElementVector elements;
    source->GetElements(elements);
    for (auto& e : elements) {
        CefRefPtr<PostDataElementImpl> c = new PostDataElementImpl;
        switch (e->GetType()) {
        case PDE_TYPE_BYTES: {
            // Sized from the source's count, so 5 bytes held give a 5-byte buffer for GetBytes to
            // fill.
            std::string bytes(e->GetBytesCount(), '\0');
            if (!bytes.empty()) e->GetBytes(bytes.size(), &bytes[0]);
            c->SetToBytes(bytes.size(), bytes.data());
            break;
        }
        case PDE_TYPE_FILE: c->SetToFile(e->GetFile()); break;
        default: break;
        }
        // Set only after the switch, because SetToBytes and SetToFile return early on a read-only
        // element.
        c->readOnly_ = readOnly;
        copy->AddElement(c.get());
    }
    copy->readOnly_ = readOnly;
    return copy.get();
}

CefRefPtr<CefRequest> copyRequest(CefRefPtr<CefRequest> source, bool readOnly, cef_resource_type_t type,
                                  cef_transition_type_t transition) {
    CefRefPtr<RequestImpl> r = new RequestImpl;
    CefRequest::HeaderMap headers;
    source->GetHeaderMap(headers);
    // The body gets the same `readOnly` as the request, since a read-only request around a
    // writable body could still be altered through GetPostData.
    r->Set(source->GetURL(), source->GetMethod(), copyPostData(source->GetPostData(), readOnly), headers);
    r->SetFlags(source->GetFlags());
    r->SetFirstPartyForCookies(source->GetFirstPartyForCookies());
    r->resourceType_ = type;
    r->transitionType_ = transition;
    r->readOnly_ = readOnly;
    return r.get();
}

}  // namespace cef_engine
