// Every kind of frame between the browser and a renderer, defined once: one struct per kind whose
// fields() lists what it carries, in order. The sender encodes a struct with encodeMessage and the
// receiver reads it back with decodeMessage; both walk the same fields() list, so a kind's shape
// changes in one place. A frame of the wrong shape (count or type of a field) does not decode and
// is logged and dropped by its receiver; so is a frame with a number out of its field's range.
// Field types and how they travel: int (integer), bool, double, int64 (a double: frame ids stay
// below 2^53; a non-finite one, or one beyond what an int64 becomes, is out of range), an
// enumeration (an integer within FieldRange), CefString (UTF-16 string), Bytes (binary),
// CefRefPtr<CefListValue> (a value tree, nested at most kMaxValueDepth deep), std::vector<T> and
// nested structs (lists), std::optional<T> (null or T).
// Thread: any; stateless.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cef/cef_errorcode_list.h"
#include "cef/cef_request.h"
#include "cef/cef_types.h"
#include "cef/engine/wire/Frame.h"
#include "cef/engine/wire/ValueCodec.h"

namespace cef_engine {
namespace wire {

typedef std::string Bytes;

// The values an enumeration field may carry: a received number outside them never becomes a value
// the enumeration does not have.
template <class E>
struct FieldRange;

template <>
struct FieldRange<cef_navigation_type_t> {
    static constexpr int kFirst = NAVIGATION_LINK_CLICKED;
    static constexpr int kLast = NAVIGATION_OTHER;
};

template <>
struct FieldRange<cef_errorcode_t> {
#define CEF_ERRORCODE_VALUE(name, value) value,
    static constexpr int kFirst = std::min({CEF_ERRORCODE_LIST(CEF_ERRORCODE_VALUE)});
#undef CEF_ERRORCODE_VALUE
    static constexpr int kLast = ERR_NONE;
};

// What the browser decides about a request a page is about to send (ResourceVerdict).
enum class VerdictAction : int32_t {
    // Send it, with the verdict's URL and headers.
    Proceed,
    // Do not send it: the page sees a failed load.
    Cancel,
    // Load it from the verdict's serveUrl, which the browser answers itself.
    Serve,
};

template <>
struct FieldRange<VerdictAction> {
    static constexpr int kFirst = static_cast<int>(VerdictAction::Proceed);
    static constexpr int kLast = static_cast<int>(VerdictAction::Serve);
};

// --- parts of messages ---------------------------------------------------------------------------

struct Header {
    CefString name;
    CefString value;
    template <class V> void fields(V& v) { v(name, value); }
};

// One element of a request body: its type, then its bytes (PDE_TYPE_BYTES) or file name.
struct BodyElement {
    int type = PDE_TYPE_EMPTY;
    Bytes bytes;
    CefString file;
};

// A request as a renderer hands it to the browser to carry out.
struct RequestData {
    CefString url;
    CefString method;
    std::vector<Header> headers;
    int flags = 0;
    CefString firstParty;
    std::optional<std::vector<BodyElement>> body;
    template <class V> void fields(V& v) { v(url, method, headers, flags, firstParty, body); }
};

// A response as the browser reports it to a renderer: the URL that answered (after redirects),
// status, status text, mime type and every header line in received order.
struct ResponseLines {
    CefString url;
    int status = 0;
    CefString statusText;
    CefString mimeType;
    std::vector<Header> headers;
    template <class V> void fields(V& v) { v(url, status, statusText, mimeType, headers); }
};

// --- browser -> renderer -------------------------------------------------------------------------

// A browser of the renderer; in a web process, the one showing the page of `pageId` (its PageAttach).
struct BrowserCreate {
    static constexpr Kind kKind = Kind::BrowserCreate;
    int browserId = 0;
    int64 mainFrameId = 0;
    int64 pageId = 0;
    template <class V> void fields(V& v) { v(browserId, mainFrameId, pageId); }
};

struct BrowserDestroy {
    static constexpr Kind kKind = Kind::BrowserDestroy;
    int browserId = 0;
    template <class V> void fields(V& v) { v(browserId); }
};

// Script for a child frame's document: WebKit's view runs script in its main frame only.
struct ExecuteScript {
    static constexpr Kind kKind = Kind::ExecuteScript;
    int browserId = 0;
    int64 frameId = 0;
    CefString code;
    CefString url;
    int line = 0;
    template <class V> void fields(V& v) { v(browserId, frameId, code, url, line); }
};

// The browser has no page left in this web process (its last browser there closed): the renderer
// ends normally.
struct Exit {
    static constexpr Kind kKind = Kind::Exit;
    template <class V> void fields(V& v) { v(); }
};

// Test hooks: the renderer crashes, exits with `code`, or a link of the page is activated.
struct TestCrash {
    static constexpr Kind kKind = Kind::TestCrash;
    template <class V> void fields(V& v) { v(); }
};

struct TestExit {
    static constexpr Kind kKind = Kind::TestExit;
    int code = 0;
    template <class V> void fields(V& v) { v(code); }
};

// A URL request of the renderer, carried out by the browser: its response, data, upload progress
// and completion, each naming the renderer's request id.
struct UrlResponse {
    static constexpr Kind kKind = Kind::UrlResponse;
    int requestId = 0;
    ResponseLines response;
    int64 contentLength = -1;
    template <class V> void fields(V& v) { v(requestId, response, contentLength); }
};

struct UrlData {
    static constexpr Kind kKind = Kind::UrlData;
    int requestId = 0;
    Bytes bytes;
    template <class V> void fields(V& v) { v(requestId, bytes); }
};

struct UrlUpload {
    static constexpr Kind kKind = Kind::UrlUpload;
    int requestId = 0;
    int64 current = 0;
    int64 total = 0;
    template <class V> void fields(V& v) { v(requestId, current, total); }
};

struct UrlComplete {
    static constexpr Kind kKind = Kind::UrlComplete;
    int requestId = 0;
    ErrorCode error = ERR_NONE;
    template <class V> void fields(V& v) { v(requestId, error); }
};

// The answer to the ResourceAsk of `askId`. With Proceed, `request` holds the URL and the complete
// set of headers to send (the page's own are replaced by them).
struct ResourceVerdict {
    static constexpr Kind kKind = Kind::ResourceVerdict;
    int askId = 0;
    VerdictAction action = VerdictAction::Cancel;
    RequestData request;
    CefString serveUrl;
    template <class V> void fields(V& v) { v(askId, action, request, serveUrl); }
};

// A navigation of the page is about to start: the renderer's handler decides, and the browser
// holds the navigation until its NavigationDecision of the same `navId`. `frameName` is the target
// frame's name, empty for the main frame.
struct BeforeNavigation {
    static constexpr Kind kKind = Kind::BeforeNavigation;
    int browserId = 0;
    int navId = 0;
    CefString frameName;
    CefString url;
    CefString method;
    NavigationType navigationType = NAVIGATION_OTHER;
    bool isRedirect = false;
    template <class V> void fields(V& v) { v(browserId, navId, frameName, url, method, navigationType, isRedirect); }
};

// --- both ways -----------------------------------------------------------------------------------

struct ProcessMessage {
    static constexpr Kind kKind = Kind::ProcessMessage;
    int browserId = 0;
    CefString name;
    CefRefPtr<CefListValue> args;
    template <class V> void fields(V& v) { v(browserId, name, args); }
};

// A question the web process asks only to have it answered, on the path a ResourceAsk takes: the
// browser sends it back unchanged from TID_IO (test hook and benchmark of that path).
struct AskEcho {
    static constexpr Kind kKind = Kind::AskEcho;
    int askId = 0;
    Bytes payload;
    template <class V> void fields(V& v) { v(askId, payload); }
};

// A mark the browser puts on a web process's channel, which that process sends straight back from
// its reader: what the process sent before it has reached the browser once it comes back.
struct Mark {
    static constexpr Kind kKind = Kind::Mark;
    int browserId = 0;
    int markId = 0;
    template <class V> void fields(V& v) { v(browserId, markId); }
};

// A question the browser puts to a web process about a browser's page, which the process's main
// thread sends straight back: whether that thread still turns (HangWatch).
struct Liveness {
    static constexpr Kind kKind = Kind::Liveness;
    int browserId = 0;
    int round = 0;
    template <class V> void fields(V& v) { v(browserId, round); }
};

// --- renderer -> browser: every message about a browser names it first ---------------------------

// A child frame's document committed, and then finished loading with its HTTP status: WebKit's
// view tells the main frame's loads only. `navId` and the commit's `status` are 0.
struct Committed {
    static constexpr Kind kKind = Kind::Committed;
    int browserId = 0;
    int64 frameId = 0;
    int navId = 0;
    CefString url;
    int status = 0;
    template <class V> void fields(V& v) { v(browserId, frameId, navId, url, status); }
};

struct LoadEnd {
    static constexpr Kind kKind = Kind::LoadEnd;
    int browserId = 0;
    int64 frameId = 0;
    int navId = 0;
    int status = 0;
    template <class V> void fields(V& v) { v(browserId, frameId, navId, status); }
};

struct Console {
    static constexpr Kind kKind = Kind::Console;
    int browserId = 0;
    CefString message;
    CefString source;
    int line = 0;
    template <class V> void fields(V& v) { v(browserId, message, source, line); }
};

struct BrowserDestroyed {
    static constexpr Kind kKind = Kind::BrowserDestroyed;
    int browserId = 0;
    template <class V> void fields(V& v) { v(browserId); }
};

struct FrameCreated {
    static constexpr Kind kKind = Kind::FrameCreated;
    int browserId = 0;
    int64 frameId = 0;
    int64 parentFrameId = 0;
    CefString name;
    template <class V> void fields(V& v) { v(browserId, frameId, parentFrameId, name); }
};

struct FrameRemoved {
    static constexpr Kind kKind = Kind::FrameRemoved;
    int browserId = 0;
    int64 frameId = 0;
    template <class V> void fields(V& v) { v(browserId, frameId); }
};

// The renderer's answer to a BeforeNavigation: `cancel` stops the navigation.
struct NavigationDecision {
    static constexpr Kind kKind = Kind::NavigationDecision;
    int browserId = 0;
    int navId = 0;
    bool cancel = false;
    template <class V> void fields(V& v) { v(browserId, navId, cancel); }
};

// --- renderer -> browser: URL requests (of no browser) -------------------------------------------

// A URL request of the renderer.
struct UrlStart {
    static constexpr Kind kKind = Kind::UrlStart;
    int requestId = 0;
    RequestData request;
    template <class V> void fields(V& v) { v(requestId, request); }
};

struct UrlCancel {
    static constexpr Kind kKind = Kind::UrlCancel;
    int requestId = 0;
    template <class V> void fields(V& v) { v(requestId); }
};

// --- web process -> browser ---------------------------------------------------------------------

// The first frame on a connection from a web process: the token the browser handed that process in
// the extension's start-up data (kHelloTokenBytes, little-endian) and its process id. The browser
// closes a connection whose first frame is anything else or carries a token it did not hand out.
constexpr size_t kHelloTokenBytes = 8;
// The bytes of `token` as a Hello carries it.
Bytes helloToken(uint64_t token);

struct Hello {
    static constexpr Kind kKind = Kind::Hello;
    Bytes token;
    int pid = 0;
    template <class V> void fields(V& v) { v(token, pid); }
};

// A page of the web process was made (WebKit's page id); the browser answers with the
// BrowserCreate of the view that shows it.
struct PageAttach {
    static constexpr Kind kKind = Kind::PageAttach;
    int64 pageId = 0;
    template <class V> void fields(V& v) { v(pageId); }
};

// The web process ends in order with exit status `status`: sent last, so that the browser can tell
// such an end from a crash, of which nothing is said.
struct Ending {
    static constexpr Kind kKind = Kind::Ending;
    int status = 0;
    template <class V> void fields(V& v) { v(status); }
};

// Where a request came from when a server redirected it.
struct RedirectFrom {
    CefString url;
    int status = 0;
    template <class V> void fields(V& v) { v(url, status); }
};

// A request a page is about to send (without its body: requests with one are never asked). The
// page's thread waits for the ResourceVerdict of the same `askId`.
struct ResourceAsk {
    static constexpr Kind kKind = Kind::ResourceAsk;
    int askId = 0;
    int browserId = 0;
    int64 frameId = 0;
    RequestData request;
    std::optional<RedirectFrom> redirectFrom;
    template <class V> void fields(V& v) { v(askId, browserId, frameId, request, redirectFrom); }
};

// --- the codec -----------------------------------------------------------------------------------

// Writes a message's fields, in order, straight into the encoding.
class FieldWriter {
public:
    explicit FieldWriter(std::string& out) : w_(out) {}

    template <class... F>
    void operator()(const F&... fields) {
        if (top_) {
            top_ = false;
            w_.topListHead(sizeof...(F));
        } else {
            w_.listHead(sizeof...(F));
        }
        (put(fields), ...);
    }
    // False when a value tree nests too deep to be read back.
    bool ok() const { return ok_; }

private:
    void put(int value) { w_.integer(value); }
    void put(bool value) { w_.boolean(value); }
    void put(double value) { w_.real(value); }
    void put(int64 value) { w_.real(static_cast<double>(value)); }
    void put(const CefString& value) { w_.string(value); }
    void put(const Bytes& value) { w_.binary(value.data(), value.size()); }
    void put(const CefRefPtr<CefListValue>& value);
    void put(const BodyElement& element);
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    void put(E value) {
        w_.integer(static_cast<int32_t>(value));
    }
    template <class T>
    void put(const std::optional<T>& value) {
        if (value)
            put(*value);
        else
            w_.null();
    }
    template <class T>
    void put(const std::vector<T>& values) {
        ok_ = ok_ && depth_ < kMaxValueDepth;
        w_.listHead(static_cast<uint32_t>(values.size()));
        ++depth_;
        for (const T& v : values) put(v);
        --depth_;
    }
    template <class S, std::enable_if_t<std::is_class_v<S>, int> = 0>
    void put(const S& nested) {
        ok_ = ok_ && depth_ < kMaxValueDepth;
        ++depth_;
        const_cast<S&>(nested).fields(*this);
        --depth_;
    }

    ValueWriter w_;
    int depth_ = 0;
    bool top_ = true;
    bool ok_ = true;
};

// Reads a message's fields back from a frame's list, checking the count and every type.
class FieldReader {
public:
    explicit FieldReader(CefRefPtr<CefListValue> list) : list_(list) {}

    template <class... F>
    void operator()(F&... fields) {
        if (!list_ || list_->GetSize() != sizeof...(F)) {
            ok_ = false;
            return;
        }
        int index = 0;
        (get(list_.get(), index++, fields), ...);
    }
    bool ok() const { return ok_; }

private:
    bool is(CefListValue* list, int i, CefValueType type) {
        ok_ = ok_ && list->GetType(i) == type;
        return ok_;
    }
    void get(CefListValue* list, int i, int& out);
    void get(CefListValue* list, int i, bool& out);
    void get(CefListValue* list, int i, double& out);
    void get(CefListValue* list, int i, int64& out);
    void get(CefListValue* list, int i, CefString& out);
    void get(CefListValue* list, int i, Bytes& out);
    void get(CefListValue* list, int i, CefRefPtr<CefListValue>& out);
    void get(CefListValue* list, int i, BodyElement& out);
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    void get(CefListValue* list, int i, E& out) {
        if (!is(list, i, VTYPE_INT)) return;
        const int value = list->GetInt(i);
        ok_ = value >= FieldRange<E>::kFirst && value <= FieldRange<E>::kLast;
        if (ok_) out = static_cast<E>(value);
    }
    template <class T>
    void get(CefListValue* list, int i, std::optional<T>& out) {
        if (list->GetType(i) == VTYPE_NULL) {
            out.reset();
            return;
        }
        out.emplace();
        get(list, i, *out);
    }
    template <class T>
    void get(CefListValue* list, int i, std::vector<T>& out) {
        if (!is(list, i, VTYPE_LIST)) return;
        CefRefPtr<CefListValue> items = list->GetList(i);
        out.resize(items->GetSize());
        for (size_t k = 0; k < out.size() && ok_; ++k) get(items.get(), static_cast<int>(k), out[k]);
    }
    template <class S, std::enable_if_t<std::is_class_v<S>, int> = 0>
    void get(CefListValue* list, int i, S& nested) {
        if (!is(list, i, VTYPE_LIST)) return;
        FieldReader reader(list->GetList(i));
        nested.fields(reader);
        ok_ = ok_ && reader.ok();
    }

    CefRefPtr<CefListValue> list_;
    bool ok_ = true;
};

// Logs that a frame of `kind` was not sent because a value tree of it nests too deep.
void logTooDeep(Kind kind);

// Appends the frame bytes of `message` to `out`; false (logged) when a value tree of it nests too
// deep to be read back (the bytes are then of no use).
template <class M>
bool encodeMessage(const M& message, std::string& out) {
    out.push_back(static_cast<char>(M::kKind));
    FieldWriter writer(out);
    const_cast<M&>(message).fields(writer);
    if (!writer.ok()) logTooDeep(M::kKind);
    return writer.ok();
}

// Reads `frame` as a message of its kind; false when it is another kind or of the wrong shape.
template <class M>
bool decodeMessage(const Frame& frame, M& out) {
    if (frame.kind != M::kKind) return false;
    FieldReader reader(frame.args);
    out.fields(reader);
    return reader.ok();
}

// The id a frame names first: the browser of a message about a browser (every one names it
// first), the request of a URL request's. -1 when its first field is no integer. Routing and the
// answer to a malformed request read it without decoding the rest.
int firstIdOf(const Frame& frame);

}  // namespace wire
}  // namespace cef_engine
