// The fingerprinting decoder over the audio layer's decode-only streams, on files the test build
// made: a second of PCM per step to the end of each file, the end reported once with the last
// chunk, failures to start that leave it idle, the start offset, and the audio layer's refusals.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "bass/BassControl.h"
#include "cloud/IDecoder.h"

namespace {

std::wstring widePath(const std::string& name) {
    const std::string path = CloudTest::fixture(name);
    return std::wstring(path.begin(), path.end());
}

struct Decoded {
    bool started = false;
    Vorlyn::AudioFormat format;
    int chunksBeforeEnd = 0;     // steps that returned true
    size_t lastChunk = 0;        // bytes that came with the end
    uint64_t bytes = 0;          // all bytes handed out
    size_t largestChunk = 0;
    bool endRepeats = false;     // one more step after the end: false, finished, empty
};

Decoded decodeWhole(IDecoder& decoder, const std::wstring& path, int32_t startSeconds = 0) {
    Decoded d;
    d.started = decoder.StartDecode(path, startSeconds, d.format);
    if (!d.started)
        return d;
    std::vector<unsigned char> buffer(17, 1);
    bool finished = false;
    while (decoder.StepDecode(buffer, finished)) {
        ++d.chunksBeforeEnd;
        d.bytes += buffer.size();
        d.largestChunk = std::max(d.largestChunk, buffer.size());
        if (d.chunksBeforeEnd > 100)
            break;
    }
    if (finished) {
        d.lastChunk = buffer.size();
        d.bytes += buffer.size();
        d.largestChunk = std::max(d.largestChunk, buffer.size());
        d.endRepeats = !decoder.StepDecode(buffer, finished) && finished && buffer.empty();
    }
    EXPECT_TRUE(decoder.EndDecode());
    return d;
}

class Decoder : public testing::Test {
protected:
    void SetUp() override { CloudTest::setUpProgram(); }
    void TearDown() override {
        bass::control::failStreamCreate(0);
        bass::control::failBytes2Seconds(0);
        bass::control::failStreamFree(0);
    }
};

TEST_F(Decoder, EveryFormatDecodesASecondAtATimeToItsEnd) {
    const uint64_t second = 44100 * 2 * 2;
    for (const char* extension : {"mp3", "m4a", "flac"}) {
        for (const auto& length : {std::pair<const char*, double>{"0.5s", 0.5}, {"3s", 3.0}, {"30s", 30.0}}) {
            const std::string name = std::string("tone-") + length.first + "." + extension;
            boost::shared_ptr<IDecoder> decoder = createDecoder();
            const Decoded d = decodeWhole(*decoder, widePath(name));
            ASSERT_TRUE(d.started) << name;
            EXPECT_EQ(d.format.channels, 2) << name;
            EXPECT_EQ(d.format.bytesPerSample, 2) << name;
            EXPECT_EQ(d.format.sampleRate, 44100) << name;
            EXPECT_LE(d.largestChunk, second) << name;
            EXPECT_GT(d.lastChunk, 0u) << name << ": the end comes with the last chunk";
            EXPECT_TRUE(d.endRepeats) << name << ": after the end, false, finished and nothing";
            // Encoders add a little silence at the ends; never a second more.
            EXPECT_NEAR(static_cast<double>(d.bytes) / second, length.second, 0.1) << name;
        }
    }
}

TEST_F(Decoder, AFileThatDoesNotOpenLeavesTheDecoderIdle) {
    CloudTest::Events events(QStringLiteral("Decoder"));
    boost::shared_ptr<IDecoder> decoder = createDecoder();
    for (const char* name : {"empty.mp3", "text.mp3", "folder.mp3", "missing.mp3"}) {
        Vorlyn::AudioFormat format{1, 1, 1};
        EXPECT_FALSE(decoder->StartDecode(widePath(name), 0, format)) << name;
        EXPECT_FALSE(format.isValid()) << name;
        EXPECT_EQ(format.channels, 0) << name;
    }
    EXPECT_EQ(events.count(QStringLiteral("BASS_StreamCreateFileFailed")), 4u);
    Vorlyn::AudioFormat format;
    EXPECT_FALSE(decoder->StartDecode(std::wstring(), 0, format));
    EXPECT_EQ(events.count(QStringLiteral("EmptyFilePath")), 1u);
    std::vector<unsigned char> buffer;
    bool finished = true;
    EXPECT_FALSE(decoder->StepDecode(buffer, finished));
    EXPECT_FALSE(finished);
    EXPECT_EQ(events.count(QStringLiteral("NullDecoderStream")), 1u);
    EXPECT_FALSE(decoder->EndDecode()) << "nothing open";
    EXPECT_TRUE(decodeWhole(*decoder, widePath("tone-3s.mp3")).started) << "idle after every failure";
}

TEST_F(Decoder, ASecondStartIsRefusedAndTheRunningFileGoesOn) {
    CloudTest::Events events(QStringLiteral("Decoder"));
    boost::shared_ptr<IDecoder> decoder = createDecoder();
    Vorlyn::AudioFormat format;
    ASSERT_TRUE(decoder->StartDecode(widePath("tone-3s.flac"), 0, format));
    std::vector<unsigned char> buffer;
    bool finished = false;
    ASSERT_TRUE(decoder->StepDecode(buffer, finished));
    Vorlyn::AudioFormat second{2, 2, 2};
    EXPECT_FALSE(decoder->StartDecode(widePath("tone-30s.mp3"), 0, second));
    EXPECT_EQ(second.channels, 0);
    EXPECT_EQ(events.count(QStringLiteral("DecoderAlreadyStarted")), 1u);
    int rest = 0;
    while (decoder->StepDecode(buffer, finished))
        ++rest;
    EXPECT_TRUE(finished);
    EXPECT_EQ(rest, 1) << "the 3-second file goes on from its second second";
    EXPECT_TRUE(decoder->EndDecode());
    EXPECT_FALSE(decoder->EndDecode());
    EXPECT_EQ(events.names().size(), 1u) << "a second end is not logged";
    EXPECT_TRUE(decodeWhole(*decoder, widePath("tone-30s.mp3")).started);
}

TEST_F(Decoder, TheStartOffsetIsDecodedAwayAndANegativeOneIsZero) {
    CloudTest::Events events(QStringLiteral("Decoder"));
    boost::shared_ptr<IDecoder> decoder = createDecoder();
    const uint64_t whole = decodeWhole(*decoder, widePath("tone-3s.flac")).bytes;
    EXPECT_EQ(decodeWhole(*decoder, widePath("tone-3s.flac"), 1).bytes, whole - 44100 * 4);
    EXPECT_EQ(decodeWhole(*decoder, widePath("tone-3s.flac"), -5).bytes, whole);
    const std::vector<Vorlyn::Logging::OpEvent> warnings = events.named(QStringLiteral("InvalidStartTime"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].metadata().value("time").toInt(), -5);
    // Past the end: nothing is left to hand out.
    const Decoded past = decodeWhole(*decoder, widePath("tone-3s.flac"), 10);
    EXPECT_TRUE(past.started);
    EXPECT_EQ(past.bytes, 0u);
    EXPECT_TRUE(past.endRepeats);
}

TEST_F(Decoder, TheAudioLayersRefusalsFailTheCallAndKeepTheStreamOpen) {
    CloudTest::Events events(QStringLiteral("Decoder"));
    boost::shared_ptr<IDecoder> decoder = createDecoder();
    bass::control::failStreamCreate(BASS_ERROR_MEM);
    Vorlyn::AudioFormat format;
    EXPECT_FALSE(decoder->StartDecode(widePath("tone-3s.mp3"), 0, format));
    const auto failed = events.named(QStringLiteral("BASS_StreamCreateFileFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].metadata().value("error").toInt(), BASS_ERROR_MEM);
    EXPECT_FALSE(failed[0].metadata().value("errorDesc").toString().isEmpty());
    bass::control::failStreamCreate(0);

    ASSERT_TRUE(decoder->StartDecode(widePath("tone-3s.mp3"), 0, format));
    bass::control::failBytes2Seconds(BASS_ERROR_HANDLE);
    EXPECT_FALSE(decoder->EndDecode());
    bass::control::failBytes2Seconds(0);
    bass::control::failStreamFree(BASS_ERROR_HANDLE);
    EXPECT_FALSE(decoder->EndDecode());
    bass::control::failStreamFree(0);
    EXPECT_FALSE(decoder->StartDecode(widePath("tone-3s.mp3"), 0, format)) << "still decoding";
    EXPECT_TRUE(decoder->EndDecode());
    EXPECT_EQ(events.count(QStringLiteral("BASS_ChannelBytes2SecondsFailed")), 1u);
    EXPECT_EQ(events.count(QStringLiteral("BASS_StreamFreeFailed")), 1u);
}

TEST_F(Decoder, TheChannelTypesTellTheContainers) {
    const struct {
        const char* name;
        DWORD type;
    } cases[] = {
        {"tone-3s.mp3", BASS_CTYPE_STREAM_MP3},     {"adts.m4a", BASS_CTYPE_STREAM_AAC},
        {"tone-3s.m4a", BASS_CTYPE_STREAM_MP4},     {"mp3-in-asf.wma", BASS_CTYPE_STREAM_WMA_MP3},
        {"tone-3s.flac", BASS_CTYPE_STREAM_FLAC},   {"ogg-named.mp3", BASS_CTYPE_STREAM_VORBIS},
    };
    for (const auto& c : cases) {
        HSTREAM stream = 0;
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(IDecoder::openAndGetInfo(widePath(c.name), stream, info)) << c.name;
        EXPECT_EQ(info.ctype, c.type) << c.name;
        EXPECT_TRUE(BASS_StreamFree(stream)) << c.name;
    }
    HSTREAM stream = 99;
    BASS_CHANNELINFO info{};
    EXPECT_FALSE(IDecoder::openAndGetInfo(widePath("text.mp3"), stream, info));
    EXPECT_EQ(stream, 0u);
}

TEST_F(Decoder, ItOffersNineExtensionsInByteOrder) {
    boost::shared_ptr<IDecoder> decoder = createDecoder();
    const std::set<std::string> extensions = decoder->getSupportedExtensions();
    EXPECT_EQ(std::vector<std::string>(extensions.begin(), extensions.end()),
              (std::vector<std::string>{".aac", ".aif", ".aiff", ".flac", ".m4a", ".mp3", ".ogg", ".wav", ".wma"}));
    EXPECT_TRUE(decoder->isSupportedExtension(0, ".mp3"));
    EXPECT_FALSE(decoder->isSupportedExtension(0, ".MP3"));
    EXPECT_FALSE(decoder->isSupportedExtension(0, "mp3"));
}

}  // namespace
