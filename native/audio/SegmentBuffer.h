#pragma once
// The demultiplexed audio of one HLS segment, a run of ADTS AAC frames, with the segment's
// playlist index and the offsets of the frame starts found so far. The index grows with every
// write, resuming where the last scan stopped, so seeking inside a segment needs no scan and
// writing in small pieces costs no more than writing whole.
// Thread: filled on one thread and read on another only after the filling has ended (or as a
// copy); no lock.

#include <cstdint>
#include <vector>

namespace Vorlyn {
namespace Audio {

class SegmentBuffer {
public:
    SegmentBuffer(int32_t sequenceIndex, uint32_t reserve);
    virtual ~SegmentBuffer() = default;
    SegmentBuffer(const SegmentBuffer&) = default;
    SegmentBuffer& operator=(const SegmentBuffer&) = default;

    // Appends the bytes and indexes the frames they complete; returns `length`.
    virtual int32_t write(const uint8_t* data, uint32_t length);
    // Copies up to `length` bytes from `offset`; the count copied (0 at or past the end).
    uint32_t read(uint8_t* destination, uint32_t length, uint32_t offset) const;

    uint32_t size() const { return static_cast<uint32_t>(m_bytes.size()); }
    bool isValidOffset(uint32_t offset) const { return offset < size(); }
    bool isAtEnd(uint32_t offset) const { return offset == size(); }
    int32_t sequenceIndex() const { return m_sequenceIndex; }
    int32_t nextSequenceIndex() const { return m_sequenceIndex + 1; }
    const std::vector<uint32_t>& frameOffsets() const { return m_frameOffsets; }
    // 0 when no frame has been found.
    uint32_t lastFrameOffset() const { return m_frameOffsets.empty() ? 0 : m_frameOffsets.back(); }

    // From the first frame's header; false when the buffer does not start with an ADTS frame or
    // its sampling-frequency index is not one of the table's.
    bool sampleRate(uint32_t& hz) const;
    // The frames found so far, 1024 samples each; false without a sample rate.
    bool duration(double& seconds) const;
    // The frame that holds the sample at `seconds` from the segment's start; false without a
    // sample rate and for a time that is negative or not finite.
    bool frameIndexForTime(double seconds, uint32_t& index) const;

private:
    void indexFrames();

    int32_t m_sequenceIndex;
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_frameOffsets;
    // Where the frame scan goes on: past the bytes it has looked at.
    uint32_t m_scanPosition = 0;
};

}  // namespace Audio
}  // namespace Vorlyn
