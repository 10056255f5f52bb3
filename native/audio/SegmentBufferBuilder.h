#pragma once
// The writers at the end of a segment request: the demultiplexer writes the segment's audio into
// a builder, which appends it to the request's SegmentBuffer. The pre-buffer builder also hands
// out one early copy of the buffer once it holds more than `threshold` seconds of audio that
// arrived faster than real time, so playback can start before the whole segment is in. A
// download slower than real time gives no copy: the complete segment is then the start.
// Thread: the thread of the segment's request; the callback runs there, inside write.

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/SegmentBuffer.h"
#include "net/UrlRequestStats.h"

namespace Vorlyn {
namespace Audio {

class SegmentBufferBuilder {
public:
    SegmentBufferBuilder() = default;
    virtual ~SegmentBufferBuilder() = default;
    // The buffer's count of bytes written; the buffer must have been set.
    virtual int32_t write(const uint8_t* data, uint32_t length);
    void setSegmentBuffer(std::shared_ptr<SegmentBuffer> buffer) { m_buffer = std::move(buffer); }

protected:
    std::shared_ptr<SegmentBuffer> m_buffer;
};

class PreBuffSegmentBuilder : public SegmentBufferBuilder {
public:
    using Callback = std::function<void(std::shared_ptr<SegmentBuffer>)>;

    explicit PreBuffSegmentBuilder(Callback callback, double threshold = 3.0,
                                   UrlRequestStats::Clock clock = &UrlRequestStats::steadyNow);
    int32_t write(const uint8_t* data, uint32_t length) override;

private:
    Callback m_callback;
    double m_threshold;
    bool m_delivered = false;
    UrlRequestStats::Clock m_clock;
    UrlRequestStats::TimePoint m_start;
};

}  // namespace Audio
}  // namespace Vorlyn
