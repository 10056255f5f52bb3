// The frames the browser and a renderer exchange over their socket: a kind byte followed by an
// encoded argument list (ValueCodec). Each kind has a fixed argument shape, checked on arrival:
// a frame of an unknown kind or the wrong shape is logged and dropped.
// Thread: any; stateless.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/cef/cef_values.h"

namespace cef_engine {

enum class Kind : uint8_t {
    // browser -> renderer
    Init = 1,           // extra_info list, whitelist list
    BrowserCreate,      // browser id, main frame id
    BrowserDestroy,     // browser id
    Navigate,           // browser id, frame id, nav id, url, is_string, html, navigation type
    Document,           // nav id, status, mime (with charset), body (binary), final url
    NavigateFailed,     // nav id
    DialogReply,        // request id, success, user input
    QuotaReply,         // request id, granted
    ExecuteScript,      // browser id, frame id, code, url, line
    Whitelist,          // entries list
    Unload,             // browser id
    TestAction,         // action, int argument, string argument, string argument
    Exit,               // (none)
    // browser -> renderer: a URL request's progress (network)
    UrlResponse = 20,   // request id, response list, content length (double)
    UrlData,            // request id, bytes (binary)
    UrlUpload,          // request id, current (double), total (double)
    UrlComplete,        // request id, error
    // both ways
    ProcessMessage = 40,  // browser id, name, arguments list
    // renderer -> browser
    DocumentRequest = 60,  // browser id, frame id, nav id, url
    Committed,             // browser id, frame id, nav id, url, status
    LoadEnd,               // browser id, frame id, nav id, status
    LoadError,             // browser id, frame id, nav id, code, url
    Console,               // browser id, message, source, line
    Dialog,                // request id, browser id, type, origin, message, default text
    BeforeUnload,          // request id, browser id, message, is_reload
    UnloadDone,            // browser id, proceed
    Popup,                 // browser id, frame id, url, target
    Quota,                 // request id, browser id, origin, size (double)
    Title,                 // browser id, title
    BrowserDestroyed,      // browser id
    CookieRequest,         // request id, browser id, url (answered with DialogReply)
    CookieSet,             // browser id, url, cookie line
    FrameCreated,          // browser id, frame id, parent frame id, name
    FrameRemoved,          // browser id, frame id
    // renderer -> browser: URL requests (network)
    UrlStart = 80,  // request id, page, browser id, frame id (double), resource type, request list
    UrlCancel,      // request id
};

struct Frame {
    Kind kind;
    CefRefPtr<CefListValue> args;
};

std::string encodeFrame(Kind kind, CefListValue* args);
// False (with a reason) for malformed bytes.
bool decodeFrame(const uint8_t* data, size_t size, Frame& out, std::string* error);
// True when `args` has exactly these value types, in order.
bool hasShape(CefListValue* args, std::initializer_list<CefValueType> shape);
const char* kindName(Kind kind);

// Builds a frame's argument list from plain values: makeArgs(1, "x", true).
class ArgsBuilder {
public:
    ArgsBuilder() : list_(CefListValue::Create()) {}
    ArgsBuilder& add(int v) { list_->SetInt(n_++, v); return *this; }
    ArgsBuilder& add(bool v) { list_->SetBool(n_++, v); return *this; }
    ArgsBuilder& add(double v) { list_->SetDouble(n_++, v); return *this; }
    ArgsBuilder& add(const CefString& v) { list_->SetString(n_++, v); return *this; }
    ArgsBuilder& add(const char* v) { list_->SetString(n_++, v); return *this; }
    ArgsBuilder& add(CefRefPtr<CefListValue> v) { list_->SetList(n_++, v); return *this; }
    ArgsBuilder& add(CefRefPtr<CefBinaryValue> v) { list_->SetBinary(n_++, v); return *this; }
    CefRefPtr<CefListValue> list() const { return list_; }

private:
    CefRefPtr<CefListValue> list_;
    int n_ = 0;
};

}  // namespace cef_engine
