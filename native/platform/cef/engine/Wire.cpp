/*
 * Packs a kind and its arguments into the bytes of one frame and unpacks them on the other side.
 * decodeFrame uses kindName as its table of accepted kinds, so naming and validation share one
 * switch. Decoding does not look at argument types; a receiver calls hasShape on the decoded list
 * before reading values out of it.
 */
#include "platform/cef/engine/Wire.h"

#include "platform/cef/engine/ValueCodec.h"

namespace cef_engine {

std::string encodeFrame(Kind kind, CefListValue* args) {
    std::string out;
    // The kind must be the first byte, because decodeFrame reads data[0] and passes the rest to
    // decodeList. Kind::Navigate, for instance, starts its frame with byte 4.
    out.push_back(static_cast<char>(kind));
    encodeList(args, out);
    return out;
}

bool decodeFrame(const uint8_t* data, size_t size, Frame& out, std::string* error) {
    if (size < 1) {
        if (error) *error = "empty frame";
        return false;
    }
    out.kind = static_cast<Kind>(data[0]);
    // Any byte can be cast to Kind, so a value between the enum's groups, such as 14, gets this
    // far and is refused before its arguments are decoded. out.kind is already overwritten by
    // then.
    if (std::string(kindName(out.kind)) == "unknown") {
        if (error) *error = "unknown frame kind " + std::to_string(data[0]);
        return false;
    }
    out.args = decodeList(data + 1, size - 1, error);
    return out.args != nullptr;
}

bool hasShape(CefListValue* args, std::initializer_list<CefValueType> shape) {
    // Comparing the counts first keeps the index below within the list. An empty shape matches
    // only an empty list, as for Kind::Exit.
    if (!args || args->GetSize() != shape.size()) return false;
    int i = 0;
    for (CefValueType t : shape)
        if (args->GetType(i++) != t) return false;
    return true;
}

// A new Kind needs a case here as well, or decodeFrame rejects its frames as unknown.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Init: return "Init";
    case Kind::BrowserCreate: return "BrowserCreate";
    case Kind::BrowserDestroy: return "BrowserDestroy";
    case Kind::Navigate: return "Navigate";
    case Kind::Document: return "Document";
    case Kind::NavigateFailed: return "NavigateFailed";
    case Kind::DialogReply: return "DialogReply";
    case Kind::QuotaReply: return "QuotaReply";
    case Kind::ExecuteScript: return "ExecuteScript";
    case Kind::Whitelist: return "Whitelist";
    case Kind::Unload: return "Unload";
    case Kind::TestAction: return "TestAction";
    case Kind::Exit: return "Exit";
    case Kind::ProcessMessage: return "ProcessMessage";
    case Kind::DocumentRequest: return "DocumentRequest";
    case Kind::Committed: return "Committed";
    case Kind::LoadEnd: return "LoadEnd";
    case Kind::LoadError: return "LoadError";
    case Kind::Console: return "Console";
    case Kind::Dialog: return "Dialog";
    case Kind::BeforeUnload: return "BeforeUnload";
    case Kind::UnloadDone: return "UnloadDone";
    case Kind::Popup: return "Popup";
    case Kind::Quota: return "Quota";
    case Kind::Title: return "Title";
    case Kind::BrowserDestroyed: return "BrowserDestroyed";
    case Kind::UrlResponse: return "UrlResponse";
    case Kind::UrlData: return "UrlData";
    case Kind::UrlUpload: return "UrlUpload";
    case Kind::UrlComplete: return "UrlComplete";
    case Kind::UrlStart: return "UrlStart";
    case Kind::UrlCancel: return "UrlCancel";
    case Kind::CookieRequest: return "CookieRequest";
    case Kind::CookieSet: return "CookieSet";
    case Kind::FrameCreated: return "FrameCreated";
    case Kind::FrameRemoved: return "FrameRemoved";
    }
    return "unknown";
}

}  // namespace cef_engine
