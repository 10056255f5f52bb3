// Feeds arbitrary bytes to the decoder of the frames the browser and a renderer exchange, then
// reads the frame as the receiver of its kind reads it: the message struct, and what the handler
// makes of it (a request to carry out, a response to deliver, a process message for the client).
// A decoded frame must survive encoding and decoding again unchanged, a process message read from
// it must encode to the same bytes, and a request carried across must arrive as it was sent.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/ResponseImpl.h"
#include "cef/engine/values/ProcessMessageImpl.h"
#include "fuzz/WireKinds.h"

using namespace cef_engine;

namespace {

template <class M>
void handle(const M&) {}

void handle(const wire::ProcessMessage& m) {
    CefRefPtr<CefProcessMessage> message = receivedProcessMessage(m.name, m.args);
    if (message->GetArgumentList()->IsReadOnly() == false) abort();
}

void handle(const wire::UrlStart& m) {
    // The browser carries out what the renderer asked; asked again, the same request travels.
    const wire::RequestData once = requestData(requestFrom(m.request, RT_SUB_RESOURCE));
    std::string first, second;
    if (!wire::encodeMessage(wire::UrlStart{m.requestId, once}, first)) abort();
    const wire::RequestData twice = requestData(requestFrom(once, RT_SUB_RESOURCE));
    if (!wire::encodeMessage(wire::UrlStart{m.requestId, twice}, second) || first != second) abort();
}

void handle(const wire::UrlResponse& m) {
    const ResponseData data = responseFrom(m.response);
    ResponseImpl::of(data, true)->GetHeader("Content-Type");
    if (responseFrom(responseLines(data)).headers != data.headers) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wire::Frame frame;
    if (!wire::decodeFrame(data, size, frame, nullptr)) return 0;
    std::string once;
    // The reader took it, so it nests no deeper than the writer allows.
    if (!wire::encodeFrame(frame.kind, frame.args.get(), once)) abort();
    wire::Frame back;
    if (!wire::decodeFrame(reinterpret_cast<const uint8_t*>(once.data()), once.size(), back, nullptr)) abort();
    std::string twice;
    if (!wire::encodeFrame(back.kind, back.args.get(), twice) || twice != once) abort();
    wire::ProcessMessage message;
    if (wire::decodeMessage(frame, message)) {
        std::string encoded;
        if (!wire::encodeMessage(message, encoded) || encoded != once) abort();
    }
    wireKinds::forEachKind([&](auto m) {
        if (frame.kind == decltype(m)::kKind && wire::decodeMessage(frame, m)) handle(m);
    });
    wire::firstIdOf(frame);
    return 0;
}
