// A frame of the process socket: a kind byte followed by its argument list in the value encoding
// (ValueCodec). What each kind carries is defined once, in Messages.h.
// Thread: any; stateless.
#pragma once

#include <cstdint>
#include <string>

#include "cef/cef_values.h"

namespace cef_engine {
namespace wire {

enum class Kind : uint8_t {
    // browser -> renderer
    BrowserCreate = 1,
    BrowserDestroy,
    ExecuteScript,
    Exit,
    TestCrash,
    TestExit,
    ResourceVerdict,
    BeforeNavigation,
    // browser -> renderer: a URL request's progress
    UrlResponse = 20,
    UrlData,
    UrlUpload,
    UrlComplete,
    // both ways
    ProcessMessage = 40,
    AskEcho,
    Mark,
    Liveness,
    // renderer -> browser
    Committed = 60,
    LoadEnd,
    Console,
    BrowserDestroyed,
    FrameCreated,
    FrameRemoved,
    NavigationDecision,
    // renderer -> browser: URL requests
    UrlStart = 80,
    UrlCancel,
    // web process -> browser: the connection, its pages and their requests
    Hello = 90,
    PageAttach,
    ResourceAsk,
    Ending,
};

const char* kindName(Kind kind);

// A frame as it arrived: its kind and its argument list (read-only).
struct Frame {
    Kind kind;
    CefRefPtr<CefListValue> args;
};

// The frame bytes of `kind` with `args`; false when the arguments nest too deep to be read back.
bool encodeFrame(Kind kind, CefListValue* args, std::string& out);
// False (with a reason) for malformed bytes or an unknown kind.
bool decodeFrame(const uint8_t* data, size_t size, Frame& out, std::string* error);

}  // namespace wire
}  // namespace cef_engine
