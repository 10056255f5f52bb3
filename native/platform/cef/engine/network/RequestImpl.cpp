/*
 * Holds the state of a request, its body and the body's elements, and converts requests between
 * the CEF interface and the wire form. Each setter of the CEF interface tests the object's own
 * read-only flag and leaves the object unchanged when it is set, so the engine-side functions fill
 * a fresh object first and lock it last. copyRequest copies the body through copyPostData;
 * requestData flattens a request for the socket and requestFrom rebuilds it on the other side,
 * where the resource type is supplied anew because it does not travel with the data.
 */
#include "cef/engine/network/RequestImpl.h"

#include <algorithm>
#include <cstring>

namespace cef_engine {

// --- PostDataElementImpl ------------------------------------------------------------------------

void PostDataElementImpl::SetToEmpty() {
    if (readOnly_) return;
    type_ = PDE_TYPE_EMPTY;
    bytes_.clear();
    file_.clear();
}

void PostDataElementImpl::SetToFile(const CefString& fileName) {
    if (readOnly_) return;
    // Drops the bytes or file name held before, so that an element never carries both kinds of
    // content.
    SetToEmpty();
    type_ = PDE_TYPE_FILE;
    file_ = fileName;
}

void PostDataElementImpl::SetToBytes(size_t size, const void* bytes) {
    if (readOnly_) return;
    SetToEmpty();
    type_ = PDE_TYPE_BYTES;
    // A null pointer or a size of zero leaves an element of type PDE_TYPE_BYTES without content,
    // not one of type PDE_TYPE_EMPTY.
    if (bytes && size) bytes_.assign(static_cast<const char*>(bytes), size);
}

// Copies from the start each time, at most what the buffer holds: with 4 bytes stored, a size of
// 10 copies and returns 4, a size of 2 returns 2. A null buffer returns 0, so the length must come
// from GetBytesCount.
size_t PostDataElementImpl::GetBytes(size_t size, void* bytes) {
    size_t n = std::min(size, bytes_.size());
    if (n && bytes) std::memcpy(bytes, bytes_.data(), n);
    return bytes ? n : 0;
}

// --- PostDataImpl -------------------------------------------------------------------------------

bool PostDataImpl::RemoveElement(CefRefPtr<CefPostDataElement> element) {
    if (readOnly_) return false;
    // Elements are compared by object identity: another element with equal content is not a match.
    auto it = std::find(elements_.begin(), elements_.end(), element);
    if (it == elements_.end()) return false;
    elements_.erase(it);
    return true;
}

bool PostDataImpl::AddElement(CefRefPtr<CefPostDataElement> element) {
    if (readOnly_ || !element) return false;
    if (std::find(elements_.begin(), elements_.end(), element) != elements_.end()) return false;
    elements_.push_back(element);
    return true;
}

void PostDataImpl::RemoveElements() {
    if (!readOnly_) elements_.clear();
}

// --- RequestImpl --------------------------------------------------------------------------------

void RequestImpl::SetURL(const CefString& url) {
    if (!readOnly_) url_ = url;
}

void RequestImpl::SetMethod(const CefString& method) {
    if (!readOnly_) method_ = method;
}

void RequestImpl::SetPostData(CefRefPtr<CefPostData> postData) {
    // Keeps a reference, not a copy: later changes to the body object show in this request too.
    if (!readOnly_) postData_ = postData;
}

void RequestImpl::SetHeaderMap(const HeaderMap& headerMap) {
    if (!readOnly_) headers_ = headerMap;
}

void RequestImpl::Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
                      const HeaderMap& headerMap) {
    if (readOnly_) return;
    url_ = url;
    method_ = method;
    postData_ = postData;
    headers_ = headerMap;
}

void RequestImpl::SetFlags(int flags) {
    if (!readOnly_) flags_ = flags;
}

void RequestImpl::SetFirstPartyForCookies(const CefString& url) {
    if (!readOnly_) firstParty_ = url;
}

void RequestImpl::setKind(ResourceType type, TransitionType transition) {
    resourceType_ = type;
    transitionType_ = transition;
}

// --- engine-side forms --------------------------------------------------------------------------

CefRefPtr<CefRequest> makeRequest(const CefString& url, bool readOnly) {
    CefRefPtr<RequestImpl> r = new RequestImpl;
    r->SetURL(url);
    // Locks after SetURL, which would otherwise be ignored; the method stays at its default.
    r->setReadOnly(readOnly);
    return r.get();
}

CefRefPtr<CefPostData> copyPostData(CefRefPtr<CefPostData> source, bool readOnly) {
    // No body stays no body, distinct from a body without elements.
    if (!source) return nullptr;
    CefRefPtr<PostDataImpl> copy = new PostDataImpl;
    CefPostData::ElementVector elements;
    source->GetElements(elements);
    for (auto& e : elements) {
        CefRefPtr<PostDataElementImpl> c = new PostDataElementImpl;
        switch (e->GetType()) {
        case PDE_TYPE_BYTES: {
            std::string bytes(e->GetBytesCount(), '\0');
            if (!bytes.empty()) e->GetBytes(bytes.size(), &bytes[0]);
            c->SetToBytes(bytes.size(), bytes.data());
            break;
        }
        case PDE_TYPE_FILE: c->SetToFile(e->GetFile()); break;
        // An element of another type is still added, empty, so the copy keeps the number and order
        // of the elements.
        default: break;
        }
        // The element has a lock of its own; locking only the list would leave its content
        // writable.
        c->setReadOnly(readOnly);
        copy->AddElement(c.get());
    }
    copy->setReadOnly(readOnly);
    return copy.get();
}

CefRefPtr<CefRequest> copyRequest(CefRefPtr<CefRequest> source, bool readOnly, cef_resource_type_t type,
                                  cef_transition_type_t transition) {
    CefRefPtr<RequestImpl> r = new RequestImpl;
    CefRequest::HeaderMap headers;
    source->GetHeaderMap(headers);
    r->Set(source->GetURL(), source->GetMethod(), copyPostData(source->GetPostData(), readOnly), headers);
    r->SetFlags(source->GetFlags());
    r->SetFirstPartyForCookies(source->GetFirstPartyForCookies());
    r->setKind(type, transition);
    r->setReadOnly(readOnly);
    return r.get();
}

wire::RequestData requestData(CefRefPtr<CefRequest> request) {
    wire::RequestData data;
    data.url = request->GetURL();
    data.method = request->GetMethod();
    CefRequest::HeaderMap map;
    request->GetHeaderMap(map);
    for (const auto& h : map) data.headers.push_back({h.first, h.second});
    data.flags = request->GetFlags();
    data.firstParty = request->GetFirstPartyForCookies();
    if (CefRefPtr<CefPostData> post = request->GetPostData()) {
        // Engages the optional even when there are no elements, so that requestFrom can tell an
        // empty body from none.
        data.body.emplace();
        CefPostData::ElementVector elements;
        post->GetElements(elements);
        for (auto& e : elements) {
            wire::BodyElement element;
            element.type = e->GetType();
            if (element.type == PDE_TYPE_BYTES) {
                element.bytes.assign(e->GetBytesCount(), '\0');
                if (!element.bytes.empty()) e->GetBytes(element.bytes.size(), &element.bytes[0]);
            } else {
                element.file = e->GetFile();
            }
            data.body->push_back(std::move(element));
        }
    }
    return data;
}

CefRefPtr<CefRequest> requestFrom(const wire::RequestData& data, cef_resource_type_t type) {
    CefRequest::HeaderMap headers;
    for (const wire::Header& h : data.headers) headers.emplace(h.name, h.value);
    CefRefPtr<CefPostData> post;
    if (data.body) {
        post = new PostDataImpl;
        for (const wire::BodyElement& e : *data.body) {
            CefRefPtr<CefPostDataElement> element = new PostDataElementImpl;
            if (e.type == PDE_TYPE_BYTES)
                element->SetToBytes(e.bytes.size(), e.bytes.data());
            else if (e.type == PDE_TYPE_FILE)
                element->SetToFile(e.file);
            post->AddElement(element);
        }
    }
    CefRefPtr<RequestImpl> r = new RequestImpl;
    r->Set(data.url, data.method, post, headers);
    r->SetFlags(data.flags);
    r->SetFirstPartyForCookies(data.firstParty);
    r->setKind(type, TT_EXPLICIT);
    // Left unlocked so that the request handler can still change it in ResourceAsks::ask.
    return r.get();
}

}  // namespace cef_engine
