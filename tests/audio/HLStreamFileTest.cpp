// The HLS stream file against the stand-in's tone: the sources and threads it refuses, a whole
// read across the segments with one signal per stall, the failures that end a load, the tolerated
// 403, a seek into another segment, and files torn down while their requests are in flight. The
// test thread plays the audio library's reading thread.
#include <gtest/gtest.h>

#include "HlsTestSupport.h"
#include "audio/HLStreamFile.h"
#include "audio/MPEG2TSFilter.h"
#include "net/ServiceFixture.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Audio;
using HlsTest::Inbox;

namespace {

const std::string kTone = "tavik://www.tarsek.com/standin/hls/tone.m3u8";

// A file on the HLS thread whose signals land in `inbox`.
struct FileRun {
    FileRun() {
        EXPECT_TRUE(HlsTest::onHlsThread([this] {
            file = std::make_shared<HLStreamFile>(HlsTest::kThread);
            QObject::connect(file.get(), &HLStreamFile::fileReady, [this](const QString& source) {
                inbox.add("ready " + source.toStdString());
            });
            QObject::connect(file.get(), &HLStreamFile::fileInitFailed, [this](const QString& source, uint status) {
                inbox.add("initFailed " + source.toStdString() + " " + std::to_string(status));
            });
            QObject::connect(file.get(), &HLStreamFile::error, [this](const QVariantMap& map) {
                inbox.add("error " + map.value("httpStatus").toString().toStdString() + " " +
                          map.value("errorCode").toString().toStdString() + " " +
                          map.value("errorName").toString().toStdString());
            });
            QObject::connect(file.get(), &HLStreamFile::stalled, [this](bool playing) {
                inbox.add(playing ? "resumed" : "stalled");
            });
            QObject::connect(file.get(), &HLStreamFile::segmentComplete, [this] { inbox.add("segmentComplete"); });
        }));
    }
    ~FileRun() {
        EXPECT_TRUE(HlsTest::onHlsThread([this] { file.reset(); }));
    }
    bool start(const std::string& source) {
        bool started = false;
        EXPECT_TRUE(HlsTest::onHlsThread([&] { started = file->startInit(QString::fromStdString(source)); }));
        return started;
    }
    // Started, ready and made the library's stream, as the factory does.
    bool open(const std::string& source) {
        if (!start(source) || !inbox.waitUntil([](const std::vector<std::string>& items) { return !items.empty(); }))
            return false;
        if (inbox.items().front() != "ready " + source) return false;
        file->completeInit();
        return true;
    }
    // Reads as the library does, up to `limit` bytes or the end; a 0 waits a little for the network.
    // With `records`, a retry the file's cache scheduled is brought due by moving the engine's clock
    // by its wait.
    std::vector<uint8_t> readAll(size_t limit = SIZE_MAX, TestSupport::RecordCatcher* records = nullptr) {
        std::vector<uint8_t> all;
        uint8_t chunk[4000];
        size_t retries = 0;
        for (int idle = 0; all.size() < limit && idle < 200;) {
            const int32_t count = file->read(chunk, static_cast<uint32_t>(std::min<size_t>(sizeof chunk, limit - all.size())));
            if (count < 0) break;
            if (count == 0) {
                ++idle;
                const auto scheduled = records ? records->events(QStringLiteral("segmentRetryScheduled"))
                                               : std::vector<Logging::OpEvent>();
                if (scheduled.size() > retries) {
                    EXPECT_TRUE(NetTest::advanceEngineTime(scheduled[retries++].metadata().value("delayMs").toInt()));
                    continue;
                }
                inbox.waitForCount("segmentComplete", inbox.count("segmentComplete") + 1, 100);
                continue;
            }
            all.insert(all.end(), chunk, chunk + count);
        }
        return all;
    }
    std::shared_ptr<HLStreamFile> file;
    Inbox inbox;
};

std::vector<uint8_t> wholeTone() {
    std::vector<uint8_t> all;
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> part = HlsTest::referenceAudio(i);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace

TEST(HLStreamFile, RefusesSourcesOfOtherSchemesAndOtherThreads) {
    const struct {
        std::string source;
        bool onHlsThread;
        const char* event;
        QString text;
    } cases[] = {
        {"https://www.tarsek.com/standin/hls/tone.m3u8", true, "hlsUnexpectedScheme", " scheme https"},
        {"tavix://www.tarsek.com/standin/hls/tone.m3u8", true, "hlsUnexpectedScheme", " scheme tavix"},
        {"tone.m3u8", true, "hlsUnexpectedScheme", " scheme tone.m3u8"},
        {kTone, false, "mainThreadRequired", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        TestSupport::RecordCatcher records;
        FileRun run;
        const bool started = c.onHlsThread ? run.start(c.source) : run.file->startInit(QString::fromStdString(c.source));
        EXPECT_FALSE(started);
        const auto events = records.events(QString::fromLatin1(c.event));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].comment(), c.text);
        EXPECT_TRUE(records.events(QStringLiteral("fetch")).empty()) << "nothing is loaded";
    }
}

// Schemes are read without regard to case, and only the scheme changes: a "tavik:" elsewhere in
// the URL is part of it.
TEST(HLStreamFile, OnlyTheSourcesSchemeBecomesHttpsInAnyCase) {
    const struct {
        std::string source;
        QString fetched;
    } cases[] = {
        {"TaViK://www.tarsek.com/standin/hls/tone.m3u8?next=tavik:abc",
         "https://www.tarsek.com/standin/hls/tone.m3u8?next=tavik:abc"},
        {"tavik://www.tarsek.com/standin/hls/tone.m3u8?from=TAVIK://x", "https://www.tarsek.com/standin/hls/tone.m3u8?from=TAVIK://x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        TestSupport::RecordCatcher records;
        FileRun run;
        ASSERT_TRUE(run.open(c.source)) << testing::PrintToString(run.inbox.items());
        const auto fetches = records.events(QStringLiteral("fetch"));
        ASSERT_EQ(fetches.size(), 1u);
        EXPECT_EQ(fetches[0].comment(), c.fetched);
    }
}

TEST(HLStreamFile, ReadsTheWholeToneAcrossSegmentsWithOneSignalPerStallAndEnds) {
    TestSupport::RecordCatcher records;
    FileRun run;
    // The second segment comes late, so the reader runs dry at the first one's end.
    const std::string source = kTone + "?scripted=late&s1=200@300~hls1";
    ASSERT_TRUE(run.open(source)) << testing::PrintToString(run.inbox.items());
    EXPECT_EQ(records.events(QStringLiteral("gotFirstSegmentBeforePrebuff")).size(), 1u)
        << "a 2-second segment is ready only when complete";
    const std::vector<uint8_t> read = run.readAll();
    EXPECT_TRUE(read == wholeTone()) << read.size() << " bytes read";
    std::vector<std::string> stalls;
    for (const std::string& item : run.inbox.items())
        if (item == "stalled" || item == "resumed") stalls.push_back(item);
    // However often a dry reader asks, each stall is signalled once as it begins and once as it ends.
    ASSERT_FALSE(stalls.empty());
    for (size_t i = 0; i < stalls.size(); ++i)
        EXPECT_EQ(stalls[i], i % 2 == 0 ? "stalled" : "resumed") << i;
    EXPECT_EQ(stalls.size() % 2, 0u);
    uint8_t more[16];
    EXPECT_EQ(run.file->read(more, sizeof more), -1);
    EXPECT_NEAR(run.file->getCurrentTime(), run.file->getDuration(), 1e-9);
    EXPECT_EQ(run.file->getLength(), 68719476720ull);
}

// FFmpeg's own outputs as its muxer wrote them: segment names relative to the playlist (also
// after a redirect to it), and one file whose segments are byte ranges of it.
TEST(HLStreamFile, ReadsFfmpegsOwnOutputsWhole) {
    const std::string base = "https://www.tarsek.com/standin/hls/ffmpeg/";
    const struct {
        std::string source;
        std::string playlist;  // where the segments are relative to
    } cases[] = {
        {"tavik://www.tarsek.com/standin/hls/ffmpeg/segments/tone.m3u8", "segments/tone.m3u8"},
        {"tavik://www.tarsek.com/standin/hls/ffmpeg/single/tone.m3u8", "single/tone.m3u8"},
        {"tavik://www.tarsek.com/standin/hls/ffmpeg/moved/tone.m3u8", "single/tone.m3u8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::vector<uint8_t> expected = HlsTest::playlistAudio(base + c.playlist);
        ASSERT_GT(expected.size(), 10000u);
        FileRun run;
        ASSERT_TRUE(run.open(c.source)) << testing::PrintToString(run.inbox.items());
        const std::vector<uint8_t> read = run.readAll();
        EXPECT_TRUE(read == expected) << read.size() << " of " << expected.size() << " bytes";
        EXPECT_NEAR(run.file->getDuration(), 5.0, 0.1);
        // The first segment, ready only when complete, is not among them.
        EXPECT_EQ(run.inbox.count("segmentComplete"), 2u);
    }
}

TEST(HLStreamFile, AFirstSegmentArrivingFasterThanRealTimePlaysBeforeItIsComplete) {
    TestSupport::RecordCatcher records;
    FileRun run;
    // Four seconds of audio in one segment, delivered in a second and a half.
    ASSERT_TRUE(run.open(kTone + "?scripted=early&s0=200~hls01,slow1500"));
    EXPECT_EQ(records.events(QStringLiteral("preBuffReady")).size(), 1u);
    EXPECT_TRUE(records.events(QStringLiteral("firstSegmentReady")).empty()) << "ready before the segment is complete";
    const double early = run.file->getCurrentTime();
    EXPECT_EQ(early, 0.0);

    // Reading runs on through the rest of the first segment once it is complete, losing nothing.
    const std::string both = HlsTest::segmentBytes(0) + HlsTest::segmentBytes(1);
    auto builder = std::make_shared<SegmentBufferBuilder>();
    auto first = std::make_shared<SegmentBuffer>(0, 0);
    builder->setSegmentBuffer(first);
    unsigned written = 0;
    MPEG2TSFilter(builder).write(both.data(), static_cast<unsigned>(both.size()), &written);
    std::vector<uint8_t> expected(first->size());
    first->read(expected.data(), first->size(), 0);
    for (int i = 1; i < 3; ++i) {
        const std::vector<uint8_t> part = HlsTest::referenceAudio(i);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    const std::vector<uint8_t> read = run.readAll();
    EXPECT_EQ(records.events(QStringLiteral("firstSegmentReady")).size(), 1u);
    EXPECT_TRUE(read == expected) << read.size() << " of " << expected.size() << " bytes";
}

TEST(HLStreamFile, AFailedPlaylistOrFirstSegmentEndsTheLoadWithItsStatus) {
    const struct {
        std::string source;
        std::string outcome;
    } cases[] = {
        {"tavik://www.tarsek.com/standin/scripted/gone?answer=404", "404"},
        {"tavik://www.tarsek.com/standin/scripted/empty?answer=200:%23EXTM3U%0A%23EXT-X-ENDLIST%0A", "0"},
        {"tavik://www.tarsek.com/standin/scripted/broken?answer=200:nonsense", "0"},
        {"tavik://www.tarsek.com/standin/scripted/no-body?answer=200", "0"},
        // FFmpeg's master playlist names variant streams: refused as it is read.
        {"tavik://www.tarsek.com/standin/hls/ffmpeg/master/master.m3u8", "0"},
        {kTone + "?scripted=first&s0=404", "404"},
        {kTone + "?scripted=busy&s0=503", "503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        FileRun run;
        ASSERT_TRUE(run.start(c.source));
        ASSERT_TRUE(run.inbox.waitUntil([](const std::vector<std::string>& items) { return !items.empty(); }));
        EXPECT_EQ(run.inbox.items(), std::vector<std::string>{"initFailed " + c.source + " " + c.outcome});
    }
}

// A later segment that fails is asked for again after its waits, the reader running dry meanwhile;
// one that answers in the end plays as if nothing happened, one that never does is reported once
// and ends the stream where it would have begun. A playlist that arrives during the waits gives the
// retry its URL (a 403 of an expired URL).
TEST(HLStreamFile, AFailingSegmentIsRetriedAfterWaitsThenReportedOnceAndEndsTheStream) {
    const std::string refreshedUrl = HlsTest::scripted("renewed-1", {"200~hls1"});
    const struct {
        const char* name;
        std::string source;
        bool refresh;
        std::vector<std::string> errors;
        std::vector<int> segments;  // the tone's segments read, in order
        int requests;               // of the failing segment's first URL
    } cases[] = {
        // The stand-in takes one query value once: the two answers differ in their bodies.
        {"answers again", kTone + "?scripted=again&s1=404:first&s1=404:second&s1=200~hls1", false, {}, {0, 1, 2}, 3},
        {"gone", kTone + "?scripted=gone&s1=404", false, {"error 404 106 kError_HLSNetworkError"}, {0}, 4},
        {"expired", kTone + "?scripted=expired&s1=403", true, {}, {0, 1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::RecordCatcher records;
        FileRun run;
        ASSERT_TRUE(run.open(c.source));
        if (c.refresh) {
            ASSERT_TRUE(HlsTest::waitFor([&] { return !records.events(QStringLiteral("segmentRetryScheduled")).empty(); }));
            MediaPlaylist refreshed;
            const MediaPlaylist original = HlsTest::tonePlaylist();
            for (PlaylistItem item : original.items()) {
                if (refreshed.items().size() == 1) item.m_url = QString::fromStdString(refreshedUrl);
                refreshed.addItem(item);
            }
            ASSERT_TRUE(HlsTest::onHlsThread([&] { run.file->manifestUpdated(refreshed); }));
        }
        const std::vector<uint8_t> read = run.readAll(SIZE_MAX, &records);
        std::vector<uint8_t> expected;
        for (int segment : c.segments) {
            const std::vector<uint8_t> part = HlsTest::referenceAudio(segment);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(read == expected) << read.size() << " of " << expected.size() << " bytes";
        uint8_t more[16];
        EXPECT_EQ(run.file->read(more, sizeof more), -1) << "the stream has ended";
        ASSERT_TRUE(HlsTest::onHlsThread([] {}));
        std::vector<std::string> errors;
        for (const std::string& item : run.inbox.items())
            if (item.rfind("error ", 0) == 0) errors.push_back(item);
        EXPECT_EQ(errors, c.errors);
        const std::string first = std::string(c.name == std::string("answers again") ? "again" : c.name) + "-1";
        EXPECT_EQ(HlsTest::hits(first), c.requests);
    }
    EXPECT_EQ(HlsTest::hits("renewed-1"), 1);
}

TEST(HLStreamFile, ASeekIntoTheNextSegmentReadsFromTheFrameOfThatTime) {
    TestSupport::RecordCatcher records;
    FileRun run;
    ASSERT_TRUE(run.open(kTone));
    const MediaPlaylist playlist = HlsTest::tonePlaylist();
    const PlaylistItem& second = playlist.items()[1];
    const double target = second.startTime() + 0.5;
    run.file->setCurrentTime(target);
    EXPECT_TRUE(run.file->seek(123456)) << "the library's byte position does not matter";
    EXPECT_DOUBLE_EQ(run.file->getCurrentTime(), target) << "the target until its segment is current";

    const std::vector<uint8_t> reference = HlsTest::referenceAudio(1);
    SegmentBuffer indexed(1, 0);
    indexed.write(reference.data(), static_cast<uint32_t>(reference.size()));
    uint32_t frame = 0;
    ASSERT_TRUE(indexed.frameIndexForTime(0.5, frame));
    const uint32_t offset = indexed.frameOffsets()[frame];
    const std::vector<uint8_t> read = run.readAll(reference.size() - offset);
    EXPECT_TRUE(read == std::vector<uint8_t>(reference.begin() + offset, reference.end()));

    // Past the end nothing is recorded, so the library's next seek is refused.
    run.file->setCurrentTime(playlist.totalDuration() + 1.0);
    EXPECT_EQ(records.events(QStringLiteral("timePastEnd")).size(), 1u);
    EXPECT_FALSE(run.file->seek(0));
    EXPECT_EQ(records.events(QStringLiteral("setCurrentTimeNotCalled")).size(), 1u);
}

TEST(HLStreamFile, FilesTornDownWhileTheirRequestsAreInFlightAreNeverCalledBack) {
    // Under AddressSanitizer: a request that reaches a torn-down file or cache is a failure.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        FileRun run;
        const std::string source = kTone + "?scripted=skip" + std::to_string(i) + "&s1=200@100~hls1&s2=200@100~hls2";
        if (i % 3 == 0) {
            ASSERT_TRUE(run.start(source));
            continue;
        }
        ASSERT_TRUE(run.open(source));
        // The reading thread asks for the next segment; the file goes while it is requested.
        run.readAll(HlsTest::referenceAudio(0).size() + (i % 3 == 2 ? 1 : 0));
    }
    // What the stand-in still answers for the files above arrives and goes unheard.
    FileRun last;
    ASSERT_TRUE(last.open(kTone));
    EXPECT_TRUE(last.readAll() == wholeTone());
}
