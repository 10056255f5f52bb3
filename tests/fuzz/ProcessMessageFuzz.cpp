// Feeds arbitrary bytes to the decoder of the frames the browser and a renderer exchange (the
// process-message payloads among them). A decoded frame must survive encoding and decoding again
// unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cef/engine/Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cef_engine::Frame frame;
    if (!cef_engine::decodeFrame(data, size, frame, nullptr)) return 0;
    std::string once = cef_engine::encodeFrame(frame.kind, frame.args.get());
    cef_engine::Frame back;
    if (!cef_engine::decodeFrame(reinterpret_cast<const uint8_t*>(once.data()), once.size(), back, nullptr)) abort();
    if (cef_engine::encodeFrame(back.kind, back.args.get()) != once) abort();
    return 0;
}
