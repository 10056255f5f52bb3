/*
 * Collects a segment's bytes and finds its ADTS frames as they arrive, hopping from header to
 * header by the length each one states. Duration and seeking are then arithmetic on the frame
 * count and the first header's sample rate.
 */
#include "audio/SegmentBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vorlyn {
namespace Audio {

namespace {

// An ADTS header is 7 bytes; its frame length sits in bytes 3 to 5.
constexpr uint32_t kHeaderSize = 7;
constexpr uint32_t kSamplesPerFrame = 1024;
// The MPEG-4 audio sampling frequencies by index.
constexpr uint32_t kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

bool isSyncWord(const uint8_t* at) { return at[0] == 0xFF && (at[1] & 0xF0) == 0xF0; }

}  // namespace

SegmentBuffer::SegmentBuffer(int32_t sequenceIndex, uint32_t reserve) : m_sequenceIndex(sequenceIndex) {
    m_bytes.reserve(reserve);
}

int32_t SegmentBuffer::write(const uint8_t* data, uint32_t length) {
    m_bytes.insert(m_bytes.end(), data, data + length);
    indexFrames();
    return static_cast<int32_t>(length);
}

void SegmentBuffer::indexFrames() {
    // Also keeps the unsigned subtraction below from wrapping.
    if (m_bytes.size() <= kHeaderSize)
        return;
    const uint32_t limit = size() - kHeaderSize;
    uint32_t pos = m_scanPosition;
    while (pos < limit) {
        const uint8_t* at = m_bytes.data() + pos;
        if (!isSyncWord(at)) {
            ++pos;
            continue;
        }
        if (m_frameOffsets.empty() || m_frameOffsets.back() != pos)
            m_frameOffsets.push_back(pos);
        // The length has 13 bits: two from byte 3, eight from byte 4 and the top three from byte
        // 5. With those bits 0, 0x20 and 0 it is 256.
        const uint32_t frameLength = ((at[3] & 0x03u) << 11) | (static_cast<uint32_t>(at[4]) << 3) | (at[5] >> 5);
        // A header that claims no length is passed over by one byte, so the scan always moves on.
        pos += std::max<uint32_t>(frameLength, 1);
    }
    // A frame is indexed once its header is readable, so this may lie beyond the bytes held;
    // scanning resumes when later writes pass it.
    m_scanPosition = pos;
}

uint32_t SegmentBuffer::read(uint8_t* destination, uint32_t length, uint32_t offset) const {
    if (offset >= size())
        return 0;
    const uint32_t count = std::min(length, size() - offset);
    std::memcpy(destination, m_bytes.data() + offset, count);
    return count;
}

bool SegmentBuffer::sampleRate(uint32_t& hz) const {
    if (m_bytes.size() < 3 || !isSyncWord(m_bytes.data()))
        return false;
    const uint32_t index = (m_bytes[2] >> 2) & 0x0F;
    if (index >= std::size(kSampleRates))
        return false;
    hz = kSampleRates[index];
    return true;
}

bool SegmentBuffer::duration(double& seconds) const {
    uint32_t hz = 0;
    if (!sampleRate(hz))
        return false;
    // At 48000 Hz, 375 frames give 8 seconds.
    seconds = static_cast<double>(m_frameOffsets.size()) * kSamplesPerFrame / hz;
    return true;
}

bool SegmentBuffer::frameIndexForTime(double seconds, uint32_t& index) const {
    uint32_t hz = 0;
    if (!sampleRate(hz) || !std::isfinite(seconds) || seconds < 0)
        return false;
    const double sample = seconds * hz;
    // The shift divides by 1024: 2 seconds at 48000 Hz is sample 96000, frame 93. Huge times are
    // capped before the cast, and the index may exceed the frames found.
    index = (sample >= 4294967296.0 ? UINT32_MAX : static_cast<uint32_t>(sample)) >> 10;
    return true;
}

}  // namespace Audio
}  // namespace Vorlyn
