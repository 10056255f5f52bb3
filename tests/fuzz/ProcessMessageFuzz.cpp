// Feeds arbitrary bytes to the decoder of the frames the browser and a renderer exchange (the
// process-message payloads among them). A decoded frame must survive encoding and decoding again
// unchanged, and a process message read from it must encode to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cef/engine/wire/Messages.h"

using namespace cef_engine;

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
    return 0;
}
