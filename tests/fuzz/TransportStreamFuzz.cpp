// Feeds arbitrary bytes to the transport-stream demultiplexer as a segment's body arrives, into a
// segment buffer: the first byte sets the size of the writes (up to two packets). The filter takes
// every byte and never passes on more than it was given; the buffer's frame index stays inside the
// buffer and in order, and its duration and seek index answer without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "audio/MPEG2TSFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = (data[0] * 3) % 376 + 1;
    auto buffer = std::make_shared<Vorlyn::Audio::SegmentBuffer>(0, 0);
    auto builder = std::make_shared<Vorlyn::Audio::SegmentBufferBuilder>();
    builder->setSegmentBuffer(buffer);
    Vorlyn::Audio::MPEG2TSFilter filter(builder);
    for (size_t at = 1; at < size; at += piece) {
        const unsigned length = static_cast<unsigned>(std::min(piece, size - at));
        unsigned written = 0;
        if (filter.write(reinterpret_cast<const char*>(data + at), length, &written) != 0 || written != length)
            abort();
    }
    if (buffer->size() > size)
        abort();
    uint32_t previous = 0;
    for (size_t i = 0; i < buffer->frameOffsets().size(); ++i) {
        const uint32_t offset = buffer->frameOffsets()[i];
        if (offset >= buffer->size() || (i > 0 && offset <= previous))
            abort();
        previous = offset;
    }
    double seconds = 0;
    uint32_t index = 0;
    if (buffer->duration(seconds) && !buffer->frameIndexForTime(seconds / 2, index))
        abort();
    return 0;
}
