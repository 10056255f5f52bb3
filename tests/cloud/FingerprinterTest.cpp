// The fingerprinter over the SDK layer, with an SDK user of the test's own: its error codes, each
// from the step that fails (the SDK's refusals injected, the decoder's played by a scripted one),
// the features released on every path, the feed that stops once every feature has enough audio,
// and the results' encodings.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <boost/make_shared.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "cloud/GNSDKFingerprinter.h"
#include "cloud/GNSDKSingleton.h"
#include "gnsdk/GnsdkControl.h"

namespace {

using gnsdk::control::Call;

// The code the injected refusals answer with; the log records show it in hexadecimal without a
// prefix, as "54470042".
const uint32_t kFailureCode = 0x54470042;
const std::set<std::string> kAll = {"Cantametrix-Q", "MicroFAPI-Q", "NanoFAPI-Q"};

// Widens byte by byte, which holds for ASCII paths only.
std::wstring widePath(const std::string& name) {
    const std::string path = CloudTest::fixture(name);
    return std::wstring(path.begin(), path.end());
}

// A decoder that hands out seconds of a tone as scripted: `chunks` full chunks, then the end (or a
// failure); it counts what was asked of it.
class ScriptedDecoder : public IDecoder {
public:
    // The cases fill this by position, so the order of the fields matters: {true, 3, false, false}
    // starts, gives three chunks, reaches a normal end and then refuses EndDecode().
    struct Script {
        bool start = true;
        int chunks = 3;
        bool failAtEnd = false;  // the step after the chunks fails instead of ending
        bool end = true;
        bool lastWithEnd = false;  // the last chunk comes with the end, as the audio layer's decoder gives it
    };
    explicit ScriptedDecoder(Script script) : m_script(script) {}

    // The path is ignored, which is why the tests can pass L"/any". A refused start is counted too
    // but leaves m_open false, so the EndDecode() after it also answers false.
    bool StartDecode(const std::wstring&, int32_t, Vorlyn::AudioFormat& format) override {
        ++starts;
        if (!m_script.start)
            return false;
        format = {2, 2, 44100};
        m_open = true;
        m_given = 0;
        return true;
    }
    // True means a chunk was given and more may follow; false means the end if finished is set and
    // a failure if it is not. With three chunks, steps 1 to 3 return true and step 4 ends with an
    // empty buffer; with lastWithEnd, step 3 already returns false with finished set and its chunk
    // in the buffer.
    bool StepDecode(std::vector<unsigned char>& buffer, bool& finished) override {
        ++steps;
        finished = false;
        buffer.clear();
        if (m_given < m_script.chunks) {
            ++m_given;
            // One second of sound: 44100 frames of 4 bytes, 176,400 bytes. The number of chunks is
            // therefore the length in seconds.
            buffer.resize(44100 * 4);
            for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
                // Seven levels from -24000 to 24000 in steps of 8000, each held for 37 samples.
                // m_given shifts the pattern, so neighbouring chunks differ: the first sample is
                // -16000 in chunk 1 and -8000 in chunk 2. The arithmetic is unsigned, and the cast
                // turns a wrapped value back into the negative level.
                const int16_t sample = static_cast<int16_t>(8000 * ((i / 2 / 37 + m_given) % 7) - 24000);
                buffer[i] = static_cast<unsigned char>(sample & 0xff);
                buffer[i + 1] = static_cast<unsigned char>((sample >> 8) & 0xff);
            }
            if (!m_script.lastWithEnd || m_given < m_script.chunks)
                return true;
        }
        finished = !m_script.failAtEnd;
        return false;
    }
    // Answers true at most once for each successful start, so a second call or a call after a
    // refused start is seen as a failure.
    bool EndDecode() override {
        ++ends;
        const bool wasOpen = m_open;
        m_open = false;
        return wasOpen && m_script.end;
    }
    std::set<std::string> getSupportedExtensions() const override { return {}; }
    bool isSupportedExtension(int, const std::string&) const override { return false; }

    int starts = 0;
    int steps = 0;
    int ends = 0;

private:
    Script m_script;
    bool m_open = false;
    int m_given = 0;
};

class Fingerprinter : public testing::Test {
protected:
    void SetUp() override {
        CloudTest::setUpProgram();
        m_sdk = std::make_unique<GNSDKSingleton>((m_folder.path() + "/user.gnsdk").toStdString());
        ASSERT_TRUE(m_sdk->Initialize());
        ASSERT_TRUE(m_sdk->getUserHandle(m_user));
    }
    void TearDown() override {
        // The injections go first; otherwise one left by a test could refuse the SDK's shut-down
        // that follows.
        gnsdk::control::reset();
        m_sdk.reset();
    }

    // Gives "made" or the error code, so a test can compare one string. It also checks at each
    // call that the return value and the error text agree: success leaves the error empty, failure
    // does not.
    std::string fingerprint(boost::shared_ptr<IDecoder> decoder, const std::wstring& path,
                            const std::set<std::string>& algorithms, std::map<std::string, std::string>& results) {
        GNSDKFingerprinter fingerprinter(m_user);
        std::string error;
        const bool made = fingerprinter.Fingerprint(decoder, path, algorithms, results, error);
        EXPECT_EQ(made, error.empty());
        return made ? "made" : error;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<GNSDKSingleton> m_sdk;
    // Lent by m_sdk, not owned here: good only until TearDown() lets m_sdk go.
    gnsdk_user_handle_t m_user = nullptr;
};

TEST_F(Fingerprinter, EachFailureGivesTheCodeOfItsStep) {
    const struct {
        const char* name;
        // failCall() with a number and true refuses that call alone: 2 lets the first begin
        // through and stops the second. Without them the refusal stays in force, which the three
        // failed releases in a later test rely on.
        std::function<void()> inject;
        ScriptedDecoder::Script script;
        std::set<std::string> algorithms;
        std::string result;
        const char* field;  // a field of the record named after the code, and its value
        QString value;
        // EndDecode() is asked for in each case that reached StartDecode(), even if the start was
        // refused. The unknown name alone gives 0 and 0, because names are checked before the
        // decoder is touched; the known name beside it does not help.
        int starts;         // what the decoder was asked
        int ends;
    } cases[] = {
        {"a name outside the three", [] {}, {}, {"Cantametrix-Q", "Cantametrix-Q "}, "InvalidAlgorithm", "algorithm",
         "Cantametrix-Q ", 0, 0},
        {"the decoder does not start", [] {}, {false}, kAll, "StartDecodeFailed", nullptr, {}, 1, 1},
        {"the SDK refuses the second feature",
         [] { gnsdk::control::failCall(Call::FeatureBegin, kFailureCode, 2, true); }, {}, kAll, "AudioBeginFailed", "error",
         "54470042", 1, 1},
        {"the SDK gives a feature no handle",
         [] { gnsdk::control::answerNull(Call::FeatureBegin, 1, true); }, {}, kAll, "AudioBeginFailed", "handle", "true",
         1, 1},
        {"the DSP has no begin", [] { gnsdk::control::hideProc(GNSDK_DSP_FEATURE_BEGIN); }, {}, kAll, "AudioBeginFailed",
         "error", "ffffffff", 1, 1},
        {"the SDK refuses a chunk", [] { gnsdk::control::failCall(Call::FeatureWrite, kFailureCode, 3, true); }, {}, kAll,
         "AudioWriteError", "error", "54470042", 1, 1},
        {"the decoder fails before the end", [] {}, {true, 2, true}, kAll, "IncompleteFingerprint", nullptr, {}, 1, 1},
        {"the decoder does not end", [] {}, {true, 3, false, false}, kAll, "DecodeEndFailure", nullptr, {}, 1, 1},
        {"the SDK refuses the end of audio", [] { gnsdk::control::failCall(Call::FeatureEndOfAudio, kFailureCode); }, {}, kAll,
         "WriteFingerprintFailed", "error", "54470042", 1, 1},
        {"the SDK gives no data", [] { gnsdk::control::failCall(Call::FeatureData, kFailureCode); }, {}, kAll,
         "RetrieveDataFailed", "handle", "true", 1, 1},
        {"the SDK gives a null text", [] { gnsdk::control::answerNull(Call::FeatureData); }, {}, kAll,
         "RetrieveDataFailed", "handle", "true", 1, 1},
        {"too little audio: an empty text", [] {}, {true, 2}, kAll, "FingerprintInvalid", "reason", "empty", 1, 1},
        {"the SDK calls the audio too short", [] { gnsdk::control::forceTooShort(true); }, {true, 20},
         {"Cantametrix-Q"}, "FingerprintInvalid", "reason", "short", 1, 1},
        {"enough audio", [] {}, {true, 20}, kAll, "made", nullptr, {}, 1, 1},
    };
    for (const auto& c : cases) {
        // Injections outlast a case, so each one starts by dropping those of the case before.
        gnsdk::control::reset();
        c.inject();
        CloudTest::Events events(QStringLiteral("Fingerprinter"));
        auto decoder = boost::make_shared<ScriptedDecoder>(c.script);
        // An entry put there beforehand shows whether the map is emptied: the failing cases look
        // for it, and in the successful one it would make four results instead of three.
        std::map<std::string, std::string> results{{"left", "over"}};
        EXPECT_EQ(fingerprint(decoder, L"/any", c.algorithms, results), c.result) << c.name;
        EXPECT_EQ(decoder->starts, c.starts) << c.name;
        EXPECT_EQ(decoder->ends, c.ends) << c.name;
        if (c.result != "made") {
            const auto records = events.named(QString::fromStdString(c.result));
            ASSERT_EQ(records.size(), 1u) << c.name;
            if (c.field) {
                EXPECT_EQ(records[0].metadata().value(c.field).toString(), c.value) << c.name;
            }
            EXPECT_FALSE(results.count("left")) << c.name << ": the map is cleared first";
        } else {
            EXPECT_EQ(results.size(), 3u) << c.name;
        }
        EXPECT_EQ(events.count(QStringLiteral("FeatureReleaseFailed")), 0u) << c.name;
    }
}

TEST_F(Fingerprinter, WithoutADecoderOrAUserNothingIsOpened) {
    std::map<std::string, std::string> results;
    EXPECT_EQ(fingerprint(nullptr, L"/any", kAll, results), "InvalidDecoder");
    auto decoder = boost::make_shared<ScriptedDecoder>(ScriptedDecoder::Script{});
    GNSDKFingerprinter withoutUser(nullptr);
    std::string error;
    EXPECT_FALSE(withoutUser.Fingerprint(decoder, L"/any", kAll, results, error));
    EXPECT_EQ(error, "BadUserHandle");
    EXPECT_EQ(decoder->starts, 0);
    // Checking a name needs no user handle, and case counts.
    EXPECT_TRUE(withoutUser.isValidAlgorithm("NanoFAPI-Q"));
    EXPECT_FALSE(withoutUser.isValidAlgorithm("nanofapi-q"));
}

// Every feature begun is released, also when the call fails after it: a release the SDK refuses
// is the one trace of it.
TEST_F(Fingerprinter, TheFeaturesBegunAreReleasedOnEveryPath) {
    const struct {
        const char* name;
        std::function<void()> inject;
        // The number of features begun: when the second begin is refused there is one handle to
        // give back, otherwise three.
        size_t released;
    } cases[] = {
        {"the second begin fails", [] { gnsdk::control::failCall(Call::FeatureBegin, kFailureCode, 2, true); }, 1},
        {"a write fails", [] { gnsdk::control::failCall(Call::FeatureWrite, kFailureCode); }, 3},
        {"success", [] {}, 3},
    };
    for (const auto& c : cases) {
        gnsdk::control::reset();
        c.inject();
        // Joins the case's own injection, as refusals of different calls stand side by side. It
        // must follow reset(), which would drop it.
        gnsdk::control::failCall(Call::FeatureRelease, kFailureCode);
        CloudTest::Events events(QStringLiteral("Fingerprinter"));
        std::map<std::string, std::string> results;
        fingerprint(boost::make_shared<ScriptedDecoder>(ScriptedDecoder::Script{true, 20}), L"/any", kAll, results);
        EXPECT_EQ(events.count(QStringLiteral("FeatureReleaseFailed")), c.released) << c.name;
    }
}

TEST_F(Fingerprinter, TheFeedStopsOnceEveryFeatureHasEnoughAudio) {
    // The feature that needs the most audio decides: adding MicroFAPI-Q to NanoFAPI-Q moves the
    // stop from 16 to 31, and adding Cantametrix-Q moves it to 121. Reading to the end would take
    // 201 steps, 200 chunks and the one that reports the end.
    const struct {
        std::set<std::string> algorithms;
        int steps;  // chunks asked of a 200-second source: the seconds a feature needs, and one
    } cases[] = {
        {{}, 2},  // nothing to feed: the first chunk completes everything there is
        {{"NanoFAPI-Q"}, 16},
        {{"MicroFAPI-Q", "NanoFAPI-Q"}, 31},
        {kAll, 121},
    };
    for (const auto& c : cases) {
        auto decoder = boost::make_shared<ScriptedDecoder>(ScriptedDecoder::Script{true, 200});
        std::map<std::string, std::string> results;
        EXPECT_EQ(fingerprint(decoder, L"/any", c.algorithms, results), "made") << c.algorithms.size();
        // The SDK may count a resampler's delay: a second later at most.
        EXPECT_GE(decoder->steps, c.steps) << c.algorithms.size();
        EXPECT_LE(decoder->steps, c.steps + 1) << c.algorithms.size();
        // With no algorithms the call still succeeds, with an empty map.
        EXPECT_EQ(results.size(), c.algorithms.size());
    }
}

// The audio layer's decoder hands the file's last piece over together with the end: fed like any
// other, it makes the fingerprint of the whole file, and a file just long enough has one.
TEST_F(Fingerprinter, TheChunkThatComesWithTheEndIsFedToo) {
    const struct {
        int chunks;
        std::set<std::string> algorithms;
    } cases[] = {
        {3, {"MicroFAPI-Q"}},     // the least audio it takes: one chunk fewer makes none
        {10, {"Cantametrix-Q"}},  // the same
        {6, {"NanoFAPI-Q"}},
        {12, kAll},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> withEnd;
        std::map<std::string, std::string> apart;
        std::map<std::string, std::string> shorter;
        // Three runs for each case: the last chunk given together with the end, the same chunks
        // with the end apart, and one chunk fewer. The first two must agree and the third must
        // differ, which shows that the last chunk was neither dropped nor fed twice.
        ScriptedDecoder::Script script{true, c.chunks};
        script.lastWithEnd = true;
        const std::string made = fingerprint(boost::make_shared<ScriptedDecoder>(script), L"/any", c.algorithms, withEnd);
        EXPECT_EQ(made, "made") << c.chunks;
        EXPECT_EQ(fingerprint(boost::make_shared<ScriptedDecoder>(ScriptedDecoder::Script{true, c.chunks}), L"/any",
                              c.algorithms, apart),
                  "made")
            << c.chunks;
        EXPECT_EQ(withEnd, apart) << c.chunks;
        // The outcome of this run is not checked, since two chunks for MicroFAPI-Q or nine for
        // Cantametrix-Q make no fingerprint; only the maps are compared.
        fingerprint(boost::make_shared<ScriptedDecoder>(ScriptedDecoder::Script{true, c.chunks - 1}), L"/any",
                    c.algorithms, shorter);
        EXPECT_NE(withEnd, shorter) << c.chunks << ": the last chunk counted";
    }
}

TEST_F(Fingerprinter, ResultsAreTheSdksTextOrItsBase64AndTheSameEachTime) {
    // The audio layer's decoder on real files, one object for all three runs, so each run must
    // leave it ready for another start.
    boost::shared_ptr<IDecoder> decoder = createDecoder();
    std::map<std::string, std::string> first;
    std::map<std::string, std::string> second;
    ASSERT_EQ(fingerprint(decoder, widePath("music-35s.mp3"), kAll, first), "made");
    ASSERT_EQ(fingerprint(decoder, widePath("music-35s.mp3"), kAll, second), "made") << "the decoder is idle again";
    EXPECT_EQ(first, second);
    ASSERT_EQ(first.size(), 3u);
    for (const char* name : {"MicroFAPI-Q", "NanoFAPI-Q"}) {
        const QByteArray encoded = QByteArray::fromStdString(first[name]);
        EXPECT_FALSE(encoded.contains('=')) << name << ": no padding";
        EXPECT_FALSE(encoded.contains('-') || encoded.contains('_')) << name << ": the standard alphabet";
        // fromBase64() skips characters it does not know, so decoding alone proves little; the
        // text is encoded again and must give back exactly the same string.
        const QByteArray text = QByteArray::fromBase64(encoded);
        EXPECT_EQ(text.toBase64(QByteArray::OmitTrailingEquals), encoded) << name;
        EXPECT_FALSE(text.contains('+') || text.contains('/')) << name << ": the SDK's own text is URL-safe";
    }
    EXPECT_FALSE(first["Cantametrix-Q"].empty());
    std::map<std::string, std::string> other;
    ASSERT_EQ(fingerprint(decoder, widePath("tone-30s.mp3"), kAll, other), "made");
    for (const auto& result : other)
        EXPECT_NE(result.second, first[result.first]) << result.first << ": another recording, another fingerprint";
}

}  // namespace
