// The transport-stream demultiplexer on hand-made streams that show each rule of its tables and
// PES framing, and on a segment of the test tone made by FFmpeg's muxer, whose audio must come out
// as exactly the bytes of the same tone in a plain ADTS file; each written whole, in single bytes
// and in packets.
#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/MPEG2TSFilter.h"

using namespace Vorlyn;
using namespace Vorlyn::Audio;

namespace {

using Bytes = std::vector<uint8_t>;

// Each of these PIDs is above 255, so the two bytes that carry a PID in a packet header or table
// entry both matter: 0x101 is split into 0x01 and 0x01, and differs from 0x100 only in the low
// byte.
constexpr int kPmtPid = 0x1000;
constexpr int kAudioPid = 0x101;
constexpr int kVideoPid = 0x100;

// A transport stream made packet by packet; payloads shorter than a packet are padded with an
// adaptation field, as muxers do.
class TsStream {
public:
    // The payload must be at most 184 bytes, since nothing here splits it; with the 4 header bytes
    // that makes 188. The continuity counter stays 0 in each packet.
    void packet(int pid, bool unitStart, const Bytes& payload) {
        Bytes p = {0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid), 0x10};
        if (payload.size() < 184) {
            p[3] = 0x30;
            // One byte of the 184 goes to the adaptation field's length. The 17 bytes of pat()
            // give 183 - 17 = 166, and 4 + 1 + 166 + 17 = 188. A payload of 183 bytes gives a
            // length of 0, and then not even the flags byte may follow.
            const size_t stuffing = 183 - payload.size();
            p.push_back(static_cast<uint8_t>(stuffing));
            if (stuffing > 0) {
                p.push_back(0x00);
                p.insert(p.end(), stuffing - 1, 0xFF);
            }
        }
        p.insert(p.end(), payload.begin(), payload.end());
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    // The length of 13 covers 5 bytes of section header, the 4-byte program entry and 4 CRC bytes.
    // Another `sectionLength` changes only the declared length: the same 17 bytes are still
    // written.
    void pat(int pmtPid, uint16_t sectionLength = 13) {
        packet(0, true, {0x00, 0x00, static_cast<uint8_t>(0xB0 | (sectionLength >> 8)), static_cast<uint8_t>(sectionLength), 0x00, 0x01, 0xC1, 0x00, 0x00,
                         0x00, 0x01, static_cast<uint8_t>(0xE0 | (pmtPid >> 8)), static_cast<uint8_t>(pmtPid), 0xDE, 0xAD, 0xBE, 0xEF});
    }
    // Streams as (type, PID).
    void pmt(const std::vector<std::pair<int, int>>& streams) {
        // Counts what follows the length field: 5 header bytes, 2 of PCR PID and 2 of program info
        // length, then 5 per stream and 4 for the CRC. Two streams give 9 + 10 + 4 = 23. The whole
        // section has to fit one packet.
        const int length = 9 + 5 * static_cast<int>(streams.size()) + 4;
        Bytes s = {0x00, 0x02, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length), 0x00, 0x01, 0xC1, 0x00, 0x00,
                   static_cast<uint8_t>(0xE0 | (kAudioPid >> 8)), static_cast<uint8_t>(kAudioPid), 0xF0, 0x00};
        for (const auto& stream : streams)
            s.insert(s.end(), {static_cast<uint8_t>(stream.first), static_cast<uint8_t>(0xE0 | (stream.second >> 8)),
                               static_cast<uint8_t>(stream.second), 0xF0, 0x00});
        s.insert(s.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        packet(kPmtPid, true, s);
    }
    // One PES packet with a timestamp header, cut into packets; the payloads of its packets in
    // `parts` (the first one's after the PES header).
    void pes(int pid, uint8_t streamId, const Bytes& data, std::vector<Bytes>* parts = nullptr) {
        Bytes all = {0x00, 0x00, 0x01, streamId, 0, 0, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
        // The PES length counts what comes after its own field: 3 bytes of flags and header
        // length, 5 of timestamp, then the data. 400 bytes of data give 408, stored as 0x01 0x98.
        const size_t length = data.size() + 8;
        all[4] = static_cast<uint8_t>(length >> 8);
        all[5] = static_cast<uint8_t>(length);
        all.insert(all.end(), data.begin(), data.end());
        // 400 bytes of data make 414 with the 14-byte header, cut into 184, 184 and 46. Only the
        // first packet has the unit start flag, and the entries in `parts` hold 170, 184 and 46
        // bytes.
        for (size_t at = 0; at < all.size(); at += 184) {
            const Bytes part(all.begin() + static_cast<std::ptrdiff_t>(at),
                             all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 184)));
            packet(pid, at == 0, part);
            if (parts)
                parts->push_back(at == 0 ? Bytes(part.begin() + 14, part.end()) : part);
        }
    }
    Bytes bytes;
};

// Steps of 7 run through all 256 byte values before repeating, so lost or shifted bytes show up.
// The value 0x47 occurs too, for example at index 10 with seed 1, so payloads contain bytes that
// look like a packet's sync byte.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the filter passes on when `input` is written in pieces of `piece` bytes (0: whole).
Bytes demultiplex(const Bytes& input, size_t piece) {
    auto buffer = std::make_shared<SegmentBuffer>(0, 0);
    auto builder = std::make_shared<SegmentBufferBuilder>();
    builder->setSegmentBuffer(buffer);
    MPEG2TSFilter filter(builder);
    const size_t step = piece ? piece : std::max<size_t>(input.size(), 1);
    for (size_t at = 0; at < input.size(); at += step) {
        const unsigned length = static_cast<unsigned>(std::min(step, input.size() - at));
        unsigned written = 0;
        // Each write has to accept its whole piece, even one that ends inside a packet or yields
        // no audio.
        EXPECT_EQ(filter.write(reinterpret_cast<const char*>(input.data() + at), length, &written), 0);
        EXPECT_EQ(written, length);
    }
    Bytes out(buffer->size());
    buffer->read(out.data(), buffer->size(), 0);
    return out;
}

void expectEveryWayOfWriting(const Bytes& input, const Bytes& expected) {
    // 1316 is seven packets of 188. After the 500 bytes of leading garbage, pieces of 188 no
    // longer line up with packets, so each packet there is split between two writes.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{188}, size_t{1316}}) {
        const Bytes out = demultiplex(input, piece);
        EXPECT_TRUE(out == expected) << "written in pieces of " << piece << ": " << out.size() << " bytes, expected "
                                     << expected.size();
    }
}

TEST(MPEG2TSFilter, PassesOnlyTheAacStreamsPayloadsWithoutTheirFraming) {
    const Bytes first = pattern(400, 1), second = pattern(90, 2), video = pattern(300, 3), early = pattern(50, 4);
    struct Case {
        const char* name;
        TsStream stream;
        Bytes expected;
    };
    std::vector<Case> cases;
    {
        Case c{"audio beside video", {}, first + second};
        c.stream.pat(kPmtPid);
        c.stream.pmt({{27, kVideoPid}, {15, kAudioPid}});
        c.stream.pes(kVideoPid, 0xE0, video);
        c.stream.pes(kAudioPid, 0xC0, first);
        c.stream.pes(kVideoPid, 0xE0, video);
        c.stream.pes(kAudioPid, 0xC1, second);
        cases.push_back(c);
        Case garbage{"leading garbage", {}, first + second};
        garbage.stream.bytes = pattern(500, 0x50) + c.stream.bytes;
        // Turns the sync values in the garbage, at indexes 145 and 401, into 0x46, so that the
        // first 0x47 in the stream is the one that starts the first real packet.
        for (uint8_t& b : garbage.stream.bytes)
            if (&b < garbage.stream.bytes.data() + 500 && b == 0x47)
                b = 0x46;
        cases.push_back(garbage);
    }
    {
        Case c{"audio before the program map is dropped", {}, first};
        c.stream.pat(kPmtPid);
        c.stream.pes(kAudioPid, 0xC0, early);
        c.stream.pmt({{15, kAudioPid}});
        c.stream.pes(kAudioPid, 0xC0, first);
        cases.push_back(c);
    }
    for (int type : {3, 4}) {
        Case c{"MPEG audio is not recognised", {}, {}};
        c.stream.pat(kPmtPid);
        c.stream.pmt({{type, kAudioPid}});
        c.stream.pes(kAudioPid, 0xC0, first);
        cases.push_back(c);
    }
    {
        // The 400 bytes travel as 170, 184 and 46; the expected output is the last two parts, 230
        // bytes.
        Case c{"a private stream id drops only its first packet", {}, {}};
        c.stream.pat(kPmtPid);
        c.stream.pmt({{15, kAudioPid}});
        std::vector<Bytes> parts;
        c.stream.pes(kAudioPid, 0xBD, first, &parts);
        for (size_t i = 1; i < parts.size(); ++i)
            c.expected = c.expected + parts[i];
        cases.push_back(c);
    }
    {
        Case c{"a program association of only its CRC names no program map", {}, {}};
        // A section length of 9 leaves room for the 5 header bytes and 4 of CRC. The program
        // entry's bytes are still in the packet, but lie where the CRC is declared to be and must
        // not be read as an entry.
        c.stream.pat(kPmtPid, 9);
        c.stream.pmt({{15, kAudioPid}});
        c.stream.pes(kAudioPid, 0xC0, first);
        cases.push_back(c);
    }
    {
        // Both entries have type 15, so the PID listed last is the one kept, and the data on the
        // earlier PID is dropped although its stream id is an audio one.
        Case c{"the last program map entry of a type wins", {}, second};
        c.stream.pat(kPmtPid);
        c.stream.pmt({{15, kVideoPid}, {15, kAudioPid}});
        c.stream.pes(kVideoPid, 0xC0, first);
        c.stream.pes(kAudioPid, 0xC0, second);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectEveryWayOfWriting(c.stream.bytes, c.expected);
    }
}

TEST(MPEG2TSFilter, ASegmentOfTheToneGivesTheSameBytesAsTheToneInAPlainAdtsFile) {
    QFile segment(AudioTest::fixture("tone.ts")), reference(AudioTest::fixture("tone.aac"));
    ASSERT_TRUE(segment.open(QIODevice::ReadOnly)) << segment.fileName().toStdString();
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly)) << reference.fileName().toStdString();
    const QByteArray ts = segment.readAll(), adts = reference.readAll();
    const Bytes input(ts.begin(), ts.end()), expected(adts.begin(), adts.end());
    // Without this, an empty reference file would match a filter that passes nothing on.
    ASSERT_FALSE(expected.empty());
    expectEveryWayOfWriting(input, expected);

    // demultiplex() returns only bytes, so the segment is written once more into a buffer that can
    // be asked for its duration.
    auto buffer = std::make_shared<SegmentBuffer>(0, 0);
    auto builder = std::make_shared<SegmentBufferBuilder>();
    builder->setSegmentBuffer(buffer);
    MPEG2TSFilter filter(builder);
    unsigned written = 0;
    filter.write(ts.constData(), static_cast<unsigned>(ts.size()), &written);
    double seconds = 0;
    ASSERT_TRUE(buffer->duration(seconds));
    EXPECT_NEAR(seconds, 2.0, 0.1) << "every AAC frame of the 2-second tone is indexed";
}

}  // namespace
