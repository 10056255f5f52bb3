// Feeds arbitrary text, as the other process could send it, to the mirrored objects as their
// received state. Whatever the text, reading must not crash or allocate without bound, and a
// state that was read must be taken whole.
#include <cstdint>
#include <string>

#include "ipc/AppFeatures.h"
#include "ipc/CustomerInfo.h"
#include "app/DragHandler.h"

namespace {

CefRefPtr<CefProcessMessage> stateMessage(const Vorlyn::CrossProcessObject& to, const std::string& text) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(to.messageName());
    message->GetArgumentList()->SetString(0, text);
    return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Vorlyn::CustomerInfo customer;
    Vorlyn::DragHandler dragged;
    customer.handleCrossProcessMsg(nullptr, PID_RENDERER, stateMessage(customer, text));
    dragged.handleCrossProcessMsg(nullptr, PID_RENDERER, stateMessage(dragged, text));
    Vorlyn::AppFeatures& features = Vorlyn::AppFeatures::instance();
    features.handleCrossProcessMsg(nullptr, PID_RENDERER, stateMessage(features, text));
    return 0;
}
