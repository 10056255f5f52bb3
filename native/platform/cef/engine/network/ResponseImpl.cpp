/*
 * Holds one response's URL, status, mime type and header lines, and converts between the client's
 * object, the plain ResponseData and the wire form. Header lines live in a list, so a ResponseData
 * turned into a ResponseImpl and back keeps their order and repeats. The setters do nothing once
 * the object was made read-only by of().
 */
#include "cef/engine/network/ResponseImpl.h"

namespace cef_engine {

void ResponseImpl::SetURL(const CefString& url) {
    if (!readOnly_) url_ = url;
}

void ResponseImpl::SetStatus(int status) {
    if (!readOnly_) status_ = status;
}

void ResponseImpl::SetStatusText(const CefString& statusText) {
    if (!readOnly_) statusText_ = statusText;
}

void ResponseImpl::SetMimeType(const CefString& mimeType) {
    if (!readOnly_) mimeType_ = mimeType;
}

CefString ResponseImpl::GetHeader(const CefString& name) {
    // The first line of that name wins when a header was received several times. An absent header
    // and one with an empty value both give an empty string.
    for (const auto& h : lines_)
        if (h.first == name) return h.second;
    return CefString();
}

void ResponseImpl::GetHeaderMap(HeaderMap& headerMap) {
    headerMap.clear();
    // HeaderMap is a multimap, so two Set-Cookie lines both arrive, in received order within their
    // name.
    for (const auto& h : lines_) headerMap.emplace(h.first, h.second);
}

void ResponseImpl::SetHeaderMap(const HeaderMap& headerMap) {
    if (readOnly_) return;
    // Replaces every line, and the list takes the map's order: the received order across different
    // names is lost here.
    lines_.assign(headerMap.begin(), headerMap.end());
}

CefRefPtr<ResponseImpl> ResponseImpl::of(const ResponseData& data, bool readOnly) {
    CefRefPtr<ResponseImpl> r = new ResponseImpl;
    r->url_ = data.url;
    r->status_ = data.status;
    r->statusText_ = data.statusText;
    r->mimeType_ = data.mimeType;
    for (const auto& h : data.headers) r->lines_.emplace_back(CefString(h.first), CefString(h.second));
    r->readOnly_ = readOnly;
    return r;
}

ResponseData ResponseImpl::data() const {
    ResponseData d;
    d.url = url_.ToString();
    d.status = status_;
    d.statusText = statusText_.ToString();
    d.mimeType = mimeType_.ToString();
    for (const auto& h : lines_) d.headers.emplace_back(h.first.ToString(), h.second.ToString());
    return d;
}

ResponseData responseData(CefRefPtr<CefResponse> response) {
    // The engine's own object hands over its list directly. Any other implementation is read
    // through the public getters, where the header map groups lines by name.
    if (ResponseImpl* impl = dynamic_cast<ResponseImpl*>(response.get())) return impl->data();
    ResponseData d;
    d.url = response->GetURL().ToString();
    d.status = response->GetStatus();
    d.statusText = response->GetStatusText().ToString();
    d.mimeType = response->GetMimeType().ToString();
    CefResponse::HeaderMap map;
    response->GetHeaderMap(map);
    for (const auto& h : map) d.headers.emplace_back(h.first.ToString(), h.second.ToString());
    return d;
}

wire::ResponseLines responseLines(const ResponseData& data) {
    wire::ResponseLines lines;
    lines.url = data.url;
    lines.status = data.status;
    lines.statusText = data.statusText;
    lines.mimeType = data.mimeType;
    for (const auto& h : data.headers) lines.headers.push_back({h.first, h.second});
    return lines;
}

ResponseData responseFrom(const wire::ResponseLines& lines) {
    ResponseData data;
    data.url = lines.url.ToString();
    data.status = lines.status;
    data.statusText = lines.statusText.ToString();
    data.mimeType = lines.mimeType.ToString();
    for (const wire::Header& h : lines.headers) data.headers.emplace_back(h.name.ToString(), h.value.ToString());
    return data;
}

}  // namespace cef_engine
