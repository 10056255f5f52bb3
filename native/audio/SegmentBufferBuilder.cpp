/*
 * Forwards writes to the segment's buffer and, in the pre-buffer variant, checks after each one
 * whether to hand out the early copy.
 */
#include "audio/SegmentBufferBuilder.h"

namespace Vorlyn {
namespace Audio {

int32_t SegmentBufferBuilder::write(const uint8_t* data, uint32_t length) { return m_buffer->write(data, length); }

PreBuffSegmentBuilder::PreBuffSegmentBuilder(Callback callback, double threshold, UrlRequestStats::Clock clock)
    : m_callback(std::move(callback)), m_threshold(threshold), m_clock(std::move(clock)), m_start(m_clock()) {}

int32_t PreBuffSegmentBuilder::write(const uint8_t* data, uint32_t length) {
    const int32_t written = SegmentBufferBuilder::write(data, length);
    double buffered = 0;
    // With the threshold at 3, 3.5 seconds of audio after 2 seconds is delivered; after 4 it is
    // not, and the next write tries again.
    if (!m_delivered && m_buffer->duration(buffered) && buffered > m_threshold) {
        const double elapsed = std::chrono::duration<double>(m_clock() - m_start).count();
        if (buffered > elapsed) {
            m_delivered = true;
            m_callback(std::make_shared<SegmentBuffer>(*m_buffer));
        }
    }
    return written;
}

}  // namespace Audio
}  // namespace Vorlyn
