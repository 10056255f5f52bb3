#pragma once
// Our MPEG-2 transport-stream demultiplexer for HLS segments: it takes a segment's bytes in chunks
// of any size, learns the audio stream's PID from the segment's own program tables, strips the
// packet and PES framing and writes the audio stream's bytes (ADTS AAC, stream type 15) in order
// into the segment's builder. Everything else, video (stream type 27) included, is dropped. Only
// whole 188-byte packets are read; a partial one waits for the next write. Malformed tables are
// ignored as far as their reads fail; the filter never reports an error.
// Thread: the thread of the segment's request, one filter per request.

#include <cstdint>
#include <memory>
#include <vector>

#include "Util/src/StreamWriter.h"
#include "audio/SegmentBufferBuilder.h"

namespace Vorlyn {
namespace Audio {

class MPEG2TSFilter : public StreamWriter {
public:
    explicit MPEG2TSFilter(std::shared_ptr<SegmentBufferBuilder> next);

    // Accepts every byte (the count goes to `written`) and always answers 0.
    int write(const char* data, unsigned length, unsigned* written) override;
    void close() override {}
    bool isClosed() override { return false; }

private:
    bool takePacket();
    void readPacket();
    // Reads and skips succeed only where the bytes are queued and belong to the current packet;
    // one that fails consumes nothing.
    bool read(unsigned count, uint32_t& value);
    bool skip(unsigned count);
    bool readSectionHeader(uint32_t& tableId, int32_t& remaining);
    void readProgramAssociation();
    void readProgramMap();
    bool readPesHeader(uint32_t& streamId, int32_t& payloadLength);
    void passAudio(bool unitStart);
    uint32_t queued() const { return static_cast<uint32_t>(m_queue.size() - m_head); }

    // Received bytes not yet consumed start at m_head: consuming moves the head, not the bytes.
    std::vector<uint8_t> m_queue;
    size_t m_head = 0;
    uint32_t m_packetRemaining = 0;
    int32_t m_pmtPid = -1;
    int32_t m_audioPid = -1;
    int32_t m_pesRemaining = 0;
    int32_t m_videoPid = -1;
    std::shared_ptr<SegmentBufferBuilder> m_next;
};

}  // namespace Audio
}  // namespace Vorlyn
