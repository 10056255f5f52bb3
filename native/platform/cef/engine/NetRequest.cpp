/*
 * Turns requests and responses into nested lists for the process socket and back. The writing and
 * reading functions are pairs that agree only by position, so a slot added or moved in one must
 * change in the other. The readers check the type of every slot before using it and refuse the
 * whole list on the first mismatch. The resource type is not part of the list; the caller of
 * requestFromList supplies it.
 */
#include "platform/cef/engine/NetRequest.h"

#include "platform/cef/engine/Wire.h"

namespace cef_engine {

CefRefPtr<CefListValue> requestToList(CefRefPtr<CefRequest> request) {
    CefRefPtr<CefListValue> headers = CefListValue::Create();
    CefRequest::HeaderMap map;
    request->GetHeaderMap(map);
    int i = 0;
    // One pair per map entry, so a header name that occurs several times keeps all its values.
    for (const auto& h : map) headers->SetList(i++, ArgsBuilder().add(h.first).add(h.second).list());
    ArgsBuilder b;
    b.add(request->GetURL()).add(request->GetMethod()).add(headers).add(request->GetFlags()).add(
        request->GetFirstPartyForCookies());
    CefRefPtr<CefListValue> list = b.list();
    CefRefPtr<CefPostData> post = request->GetPostData();
    if (!post) {
        // The null fills slot 5 explicitly, as requestFromList accepts nothing but exactly six
        // slots.
        list->SetNull(5);
        return list;
    }
    CefRefPtr<CefListValue> elements = CefListValue::Create();
    CefPostData::ElementVector v;
    post->GetElements(v);
    i = 0;
    for (auto& e : v) {
        ArgsBuilder eb;
        eb.add(static_cast<int>(e->GetType()));
        if (e->GetType() == PDE_TYPE_BYTES) {
            std::string bytes(e->GetBytesCount(), '\0');
            if (!bytes.empty()) e->GetBytes(bytes.size(), &bytes[0]);
            eb.add(CefBinaryValue::Create(bytes.data(), bytes.size()));
        } else {
            // Empty elements take this path as well: their type number goes out with a string, the
            // form the reader expects for PDE_TYPE_EMPTY.
            eb.add(e->GetFile());
        }
        elements->SetList(i++, eb.list());
    }
    list->SetList(5, elements);
    return list;
}

CefRefPtr<CefRequest> requestFromList(CefListValue* list, cef_resource_type_t type, std::string* error) {
    // Spelled out rather than left to hasShape, because slot 5 may hold either of two types: a
    // list of body elements or null for no body.
    if (!list || list->GetSize() != 6 || list->GetType(0) != VTYPE_STRING || list->GetType(1) != VTYPE_STRING ||
        list->GetType(2) != VTYPE_LIST || list->GetType(3) != VTYPE_INT || list->GetType(4) != VTYPE_STRING ||
        (list->GetType(5) != VTYPE_LIST && list->GetType(5) != VTYPE_NULL)) {
        if (error) *error = "request of the wrong shape";
        return nullptr;
    }
    CefRequest::HeaderMap headers;
    CefRefPtr<CefListValue> hl = list->GetList(2);
    // One bad header rejects the request; it is not skipped, so the caller never gets a request
    // that lacks part of what was sent.
    for (size_t i = 0; i < hl->GetSize(); ++i) {
        CefRefPtr<CefListValue> h = hl->GetList(i);
        if (!h || !hasShape(h.get(), {VTYPE_STRING, VTYPE_STRING})) {
            if (error) *error = "header of the wrong shape";
            return nullptr;
        }
        headers.emplace(h->GetString(0), h->GetString(1));
    }
    CefRefPtr<CefPostData> post;
    if (list->GetType(5) == VTYPE_LIST) {
        post = CefPostData::Create();
        CefRefPtr<CefListValue> el = list->GetList(5);
        for (size_t i = 0; i < el->GetSize(); ++i) {
            CefRefPtr<CefListValue> e = el->GetList(i);
            CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
            // The type number and the kind of value must agree: bytes announced as a file, or the
            // reverse, fall through to the refusal below.
            if (e && hasShape(e.get(), {VTYPE_INT, VTYPE_BINARY}) && e->GetInt(0) == PDE_TYPE_BYTES) {
                CefRefPtr<CefBinaryValue> bin = e->GetBinary(1);
                std::string bytes(bin->GetSize(), '\0');
                if (!bytes.empty()) bin->GetData(&bytes[0], bytes.size(), 0);
                element->SetToBytes(bytes.size(), bytes.data());
            } else if (e && hasShape(e.get(), {VTYPE_INT, VTYPE_STRING}) && e->GetInt(0) == PDE_TYPE_FILE) {
                // An empty element matches neither this nor the branch above; it passes the last
                // test and is added as created.
                element->SetToFile(e->GetString(1));
            } else if (!(e && hasShape(e.get(), {VTYPE_INT, VTYPE_STRING}) && e->GetInt(0) == PDE_TYPE_EMPTY)) {
                if (error) *error = "body element of the wrong shape";
                return nullptr;
            }
            post->AddElement(element);
        }
    }
    CefRefPtr<CefRequest> r = CefRequest::Create();
    r->Set(list->GetString(0), list->GetString(1), post, headers);
    r->SetFlags(list->GetInt(3));
    r->SetFirstPartyForCookies(list->GetString(4));
    // The copy is what gives the request its resource type. It stays writable, since a load edits
    // its request on redirects.
    return copyRequest(r, false, type);
}

CefRefPtr<CefListValue> responseToList(const ResponseData& data) {
    CefRefPtr<CefListValue> headers = CefListValue::Create();
    int i = 0;
    // Walks the vector in order, so repeated lines such as several Set-Cookie headers arrive
    // separately and in the order received.
    for (const auto& h : data.headers)
        headers->SetList(i++, ArgsBuilder().add(CefString(h.first)).add(CefString(h.second)).list());
    return ArgsBuilder()
        .add(data.status)
        .add(CefString(data.statusText))
        .add(CefString(data.mimeType))
        .add(headers)
        .list();
}

bool responseFromList(CefListValue* list, ResponseData& out) {
    if (!list || !hasShape(list, {VTYPE_INT, VTYPE_STRING, VTYPE_STRING, VTYPE_LIST})) return false;
    // Clears what the caller passed in, so old headers do not mix with new ones. A bad header
    // further down returns false with `out` partly filled; it is meaningful only when the result
    // is true.
    out = ResponseData();
    out.status = list->GetInt(0);
    out.statusText = list->GetString(1).ToString();
    out.mimeType = list->GetString(2).ToString();
    CefRefPtr<CefListValue> hl = list->GetList(3);
    for (size_t i = 0; i < hl->GetSize(); ++i) {
        CefRefPtr<CefListValue> h = hl->GetList(i);
        if (!h || !hasShape(h.get(), {VTYPE_STRING, VTYPE_STRING})) return false;
        out.headers.emplace_back(h->GetString(0).ToString(), h->GetString(1).ToString());
    }
    return true;
}

}  // namespace cef_engine
