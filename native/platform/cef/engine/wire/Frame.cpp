/*
 * Puts a kind byte in front of an encoded argument list and takes the two apart again, leaving the
 * list itself to ValueCodec. The name table is part of decoding too: it settles which received
 * bytes count as kinds.
 */
#include "cef/engine/wire/Frame.h"

#include "cef/engine/wire/ValueCodec.h"

namespace cef_engine {
namespace wire {

// Names every enumerator of Kind. decodeFrame refuses a kind that gets no name here, so a kind
// added only to the enumeration would be dropped on arrival.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::BrowserCreate: return "BrowserCreate";
    case Kind::BrowserDestroy: return "BrowserDestroy";
    case Kind::ExecuteScript: return "ExecuteScript";
    case Kind::Exit: return "Exit";
    case Kind::TestCrash: return "TestCrash";
    case Kind::TestExit: return "TestExit";
    case Kind::ResourceVerdict: return "ResourceVerdict";
    case Kind::BeforeNavigation: return "BeforeNavigation";
    case Kind::UrlResponse: return "UrlResponse";
    case Kind::UrlData: return "UrlData";
    case Kind::UrlUpload: return "UrlUpload";
    case Kind::UrlComplete: return "UrlComplete";
    case Kind::ProcessMessage: return "ProcessMessage";
    case Kind::AskEcho: return "AskEcho";
    case Kind::Mark: return "Mark";
    case Kind::Liveness: return "Liveness";
    case Kind::Committed: return "Committed";
    case Kind::LoadEnd: return "LoadEnd";
    case Kind::Console: return "Console";
    case Kind::BrowserDestroyed: return "BrowserDestroyed";
    case Kind::FrameCreated: return "FrameCreated";
    case Kind::FrameRemoved: return "FrameRemoved";
    case Kind::NavigationDecision: return "NavigationDecision";
    case Kind::UrlStart: return "UrlStart";
    case Kind::UrlCancel: return "UrlCancel";
    case Kind::Hello: return "Hello";
    case Kind::PageAttach: return "PageAttach";
    case Kind::ResourceAsk: return "ResourceAsk";
    case Kind::Ending: return "Ending";
    }
    return "unknown";
}

// Appends to `out`; after false the partial bytes are still in it and must not be sent.
bool encodeFrame(Kind kind, CefListValue* args, std::string& out) {
    out.push_back(static_cast<char>(kind));
    return encodeList(args, out);
}

bool decodeFrame(const uint8_t* data, size_t size, Frame& out, std::string* error) {
    if (size < 1) {
        if (error) *error = "empty frame";
        return false;
    }
    // Kind has a fixed underlying type, so any byte may be cast before it is checked. Byte 9,
    // between BeforeNavigation (8) and UrlResponse (20), ends up as "unknown".
    out.kind = static_cast<Kind>(data[0]);
    if (std::string(kindName(out.kind)) == "unknown") {
        if (error) *error = "unknown frame kind " + std::to_string(data[0]);
        return false;
    }
    out.args = decodeList(data + 1, size - 1, error);
    return out.args != nullptr;
}

}  // namespace wire
}  // namespace cef_engine
