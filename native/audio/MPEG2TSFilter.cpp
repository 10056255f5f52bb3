#include "audio/MPEG2TSFilter.h"

#include <algorithm>
#include <climits>

namespace Vorlyn {
namespace Audio {

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr uint32_t kPacketSize = 188;
constexpr uint32_t kAdtsAacStream = 15;
constexpr uint32_t kH264Stream = 27;

}  // namespace

MPEG2TSFilter::MPEG2TSFilter(std::shared_ptr<SegmentBufferBuilder> next) : m_next(std::move(next)) {}

int MPEG2TSFilter::write(const char* data, unsigned length, unsigned* written) {
    // What is left from earlier writes is less than a packet (or what a packet without payload
    // left behind), so moving it to the front keeps writing linear in the bytes written.
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
    m_head = 0;
    m_queue.insert(m_queue.end(), data, data + length);
    if (written)
        *written = length;
    while (takePacket())
        readPacket();
    return 0;
}

bool MPEG2TSFilter::takePacket() {
    const auto begin = m_queue.begin() + static_cast<std::ptrdiff_t>(m_head);
    const auto sync = std::find(begin, m_queue.end(), kSyncByte);
    if (sync == m_queue.end()) {
        m_queue.clear();
        m_head = 0;
        return false;
    }
    m_head = static_cast<size_t>(sync - m_queue.begin());
    if (queued() < kPacketSize)
        return false;
    ++m_head;
    m_packetRemaining = kPacketSize - 1;
    return true;
}

void MPEG2TSFilter::readPacket() {
    uint32_t b1 = 0, b2 = 0, b3 = 0;
    read(1, b1);
    read(1, b2);
    read(1, b3);
    const bool unitStart = b1 & 0x40;
    const int32_t pid = static_cast<int32_t>(((b1 & 0x1F) << 8) | b2);
    if (b3 & 0x20) {
        uint32_t adaptationLength = 0;
        if (read(1, adaptationLength))
            skip(adaptationLength);
    }
    // Without payload nothing more of the packet is consumed: the search for the next sync byte
    // starts right after the adaptation field.
    if (!(b3 & 0x10))
        return;
    if (pid == 0 && unitStart) {
        readProgramAssociation();
    } else if (pid == m_pmtPid && unitStart) {
        readProgramMap();
    } else if (pid == m_audioPid) {
        passAudio(unitStart);
    } else if (pid == m_videoPid && unitStart) {
        uint32_t streamId = 0;
        int32_t payloadLength = 0;
        readPesHeader(streamId, payloadLength);
    }
    skip(m_packetRemaining);
}

bool MPEG2TSFilter::read(unsigned count, uint32_t& value) {
    if (count > queued() || count > m_packetRemaining)
        return false;
    value = 0;
    for (unsigned i = 0; i < count; ++i)
        value = (value << 8) | m_queue[m_head + i];
    m_head += count;
    m_packetRemaining -= count;
    return true;
}

bool MPEG2TSFilter::skip(unsigned count) {
    if (count > queued() || count > m_packetRemaining)
        return false;
    m_head += count;
    m_packetRemaining -= count;
    return true;
}

bool MPEG2TSFilter::readSectionHeader(uint32_t& tableId, int32_t& remaining) {
    uint32_t pointer = 0, length = 0;
    if (!read(1, pointer) || (pointer && !skip(pointer)) || !read(1, tableId) || !read(2, length) || !skip(5))
        return false;
    // Signed, so that a length below 5 cannot wrap into a large one.
    remaining = static_cast<int32_t>(length & 0x3FF) - 5;
    return true;
}

void MPEG2TSFilter::readProgramAssociation() {
    uint32_t tableId = 0;
    int32_t remaining = 0;
    if (!readSectionHeader(tableId, remaining) || tableId != 0 || remaining > static_cast<int32_t>(m_packetRemaining))
        return;
    // The last four bytes are the CRC, which is not checked.
    for (uint32_t pmtPid = 0; remaining > 4 && skip(2) && read(2, pmtPid); remaining -= 4)
        m_pmtPid = static_cast<int32_t>(pmtPid & 0x1FFF);
}

void MPEG2TSFilter::readProgramMap() {
    uint32_t tableId = 0;
    int32_t n = 0;
    if (!readSectionHeader(tableId, n) || tableId != 2)
        return;
    uint32_t infoLength = 0;
    if (n < 2 || !skip(2))
        return;
    n -= 2;
    if (n < 2 || !read(2, infoLength))
        return;
    n -= 2;
    infoLength &= 0xFFF;
    if (n < static_cast<int32_t>(infoLength) || !skip(infoLength))
        return;
    n -= static_cast<int32_t>(infoLength);
    while (n > 0) {
        uint32_t type = 0, pid = 0, esInfoLength = 0;
        if (!read(1, type))
            return;
        n -= 1;
        if (n < 2 || !read(2, pid))
            return;
        n -= 2;
        if (n < 2 || !read(2, esInfoLength))
            return;
        n -= 2;
        esInfoLength &= 0xFFF;
        if (n < static_cast<int32_t>(esInfoLength) || !skip(esInfoLength))
            return;
        n -= static_cast<int32_t>(esInfoLength);
        if (type == kAdtsAacStream)
            m_audioPid = static_cast<int32_t>(pid & 0x1FFF);
        else if (type == kH264Stream)
            m_videoPid = static_cast<int32_t>(pid & 0x1FFF);
        // The CRC remains.
        if (n <= 4)
            return;
    }
}

bool MPEG2TSFilter::readPesHeader(uint32_t& streamId, int32_t& payloadLength) {
    uint32_t prefix = 0, packetLength = 0;
    if (!read(4, prefix) || (prefix >> 8) != 0x000001 || !read(2, packetLength))
        return false;
    streamId = prefix & 0xFF;
    if ((streamId & 0xE0) < 0xC0) {
        payloadLength = static_cast<int32_t>(packetLength);
        return true;
    }
    // Audio, video and the ids above them carry the optional header with the timestamps.
    uint32_t headerLength = 0;
    if (!skip(2) || !read(1, headerLength) || !skip(headerLength))
        return false;
    payloadLength = static_cast<int32_t>(packetLength) - 3 - static_cast<int32_t>(headerLength);
    return true;
}

void MPEG2TSFilter::passAudio(bool unitStart) {
    if (unitStart) {
        uint32_t streamId = 0;
        if (!readPesHeader(streamId, m_pesRemaining) || m_pesRemaining == 0 || (streamId & 0xE0) != 0xC0)
            return;
    }
    if (!m_next)
        return;
    const uint32_t count = m_packetRemaining;
    const uint8_t* payload = m_queue.data() + m_head;
    m_head += count;
    m_packetRemaining = 0;
    // Held at the bottom of its range: a PES packet of unbounded length must not wrap it.
    m_pesRemaining = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, int64_t{m_pesRemaining} - m_next->write(payload, count)));
}

}  // namespace Audio
}  // namespace Vorlyn
