// The segment cache over a real provider and the stand-in's scripted segments: the chain that
// fetches one segment after another, a failed segment asked for again after growing waits on the
// engine's manual clock until it answers or is lost, a playlist with nothing left to fetch, and a
// refreshed playlist shorter than the slots.
#include <gtest/gtest.h>

#include "HlsTestSupport.h"
#include "audio/SegmentCache.h"
#include "net/ServiceFixture.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Audio;
using HlsTest::Inbox;

namespace {

// A playlist of the tone's segments, segment i answered by `answers[i]` under "<name>-<i>".
MediaPlaylist playlistOf(const std::string& name, const std::vector<std::vector<std::string>>& answers) {
    MediaPlaylist playlist;
    for (size_t i = 0; i < answers.size(); ++i) {
        PlaylistItem item;
        item.m_url = QString::fromStdString(HlsTest::scripted(name + "-" + std::to_string(i), answers[i]));
        item.m_duration = 2.0;
        playlist.addItem(item);
    }
    return playlist;
}

// A cache on the HLS thread whose signals land in `inbox`.
struct CacheRun {
    explicit CacheRun(const MediaPlaylist& list) : playlist(list) {
        EXPECT_TRUE(HlsTest::onHlsThread([this] {
            provider = new SegmentProvider(HlsTest::kThread);
            // Every wait drawn at half its range: 1.5, 4.5 and 10.5 seconds.
            cache = std::make_unique<SegmentCache>(&playlist, HlsTest::kThread, [] { return 0.5; });
            cache->setSegmentProvider(provider);
            QObject::connect(cache.get(), &SegmentCache::segmentComplete, [this] { inbox.add("segmentComplete"); });
            QObject::connect(cache.get(), &SegmentCache::bufferComplete, [this] { inbox.add("bufferComplete"); });
            QObject::connect(cache.get(), &SegmentCache::signalSegmentFailed,
                             [this](QString, CefURLRequest::ErrorCode error, HTTPStatus::Code status) {
                                 // A reader that found the segment lost first would have ended the
                                 // stream before the page heard why.
                                 bool lostAlready = false;
                                 for (int i = 0; i < static_cast<int>(playlist.items().size()); ++i)
                                     lostAlready = lostAlready || cache->isLost(i);
                                 inbox.add("failed " + std::to_string(error) + " " + std::to_string(status) +
                                           (lostAlready ? " after the reader found it lost" : ""));
                             });
        }));
    }
    ~CacheRun() {
        EXPECT_TRUE(HlsTest::onHlsThread([this] {
            provider->cancelAll();
            cache.reset();
            provider = nullptr;
        }));
    }
    MediaPlaylist playlist;
    CefRefPtr<SegmentProvider> provider;
    std::unique_ptr<SegmentCache> cache;
    Inbox inbox;
};

}  // namespace

TEST(SegmentCache, FetchesTheFollowingSegmentsOneAfterAnotherAndSaysOnceThatAllAreIn) {
    CacheRun run(playlistOf("chain", {{"200~hls0"}, {"200@200~hls1"}, {"200~hls2"}}));
    ASSERT_TRUE(HlsTest::onHlsThread([&] { run.cache->startCache(1); }));
    ASSERT_TRUE(run.inbox.waitForCount("segmentComplete", 2));
    EXPECT_EQ(HlsTest::hits("chain-0"), 0) << "the first segment is the file's own";
    EXPECT_EQ(HlsTest::hits("chain-1"), 1);
    EXPECT_EQ(HlsTest::hits("chain-2"), 1);
    // The reader finds everything from its segment on in place.
    EXPECT_TRUE(run.cache->getSegment(1));
    EXPECT_EQ(run.inbox.items(), (std::vector<std::string>{"segmentComplete", "segmentComplete", "bufferComplete"}));
    std::shared_ptr<SegmentBuffer> second = run.cache->getSegment(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sequenceIndex(), 2);
    EXPECT_EQ(second->size(), HlsTest::referenceAudio(2).size());
    // Reading from an index whose segment was never fetched starts the chain there.
    EXPECT_FALSE(run.cache->getSegment(0));
    ASSERT_TRUE(run.inbox.waitForCount("segmentComplete", 3));
    EXPECT_TRUE(run.cache->getSegment(0));
    EXPECT_EQ(run.inbox.count("bufferComplete"), 1u);
}

// A missing segment is no storm of requests: however often the reader asks, it is asked for again
// only when its wait, growing as the request layer's do, has passed; the one that answers goes on
// with the chain, and after the last retry the segment is lost and reported once.
TEST(SegmentCache, AFailedSegmentIsAskedForAgainAfterGrowingWaitsUntilItAnswersOrIsLost) {
    const struct {
        const char* name;
        std::vector<std::string> answers;
        int requests;
        std::string failure;  // empty: the segment arrives
    } cases[] = {
        // The stand-in takes one query value once: the two answers differ in their bodies.
        {"answers-at-the-third", {"404:first", "404:second", "200~hls1"}, 3, ""},
        {"gone", {"404"}, 4, "failed 0 404"},
        {"forbidden", {"403"}, 4, "failed 0 403"},
    };
    const int waits[] = {1500, 4500, 10500};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::RecordCatcher records;
        CacheRun run(playlistOf(c.name, {{"200~hls0"}, c.answers, {"200~hls2"}}));
        const std::string segment = std::string(c.name) + "-1";
        const auto scheduled = [&] { return records.events(QStringLiteral("segmentRetryScheduled")).size(); };
        ASSERT_TRUE(HlsTest::onHlsThread([&] { run.cache->startCache(1); }));
        const bool lost = !c.failure.empty();
        for (int retry = 0; retry < c.requests - 1; ++retry) {
            ASSERT_TRUE(HlsTest::waitFor([&] { return scheduled() > size_t(retry); })) << "retry " << retry;
            const auto event = records.events(QStringLiteral("segmentRetryScheduled"))[retry];
            EXPECT_EQ(event.metadata().value("delayMs").toInt(), waits[retry]);
            EXPECT_EQ(event.metadata().value("retry").toInt(), retry + 1);
            // The reader asks and asks while the segment waits: nothing goes out.
            for (int read = 0; read < 50; ++read) EXPECT_FALSE(run.cache->getSegment(1));
            ASSERT_TRUE(NetTest::advanceEngineTime(waits[retry] - 1));
            EXPECT_EQ(HlsTest::hits(segment), retry + 1) << "not before its wait";
            ASSERT_TRUE(NetTest::advanceEngineTime(1));
        }
        if (lost) {
            ASSERT_TRUE(run.inbox.waitUntil([](const std::vector<std::string>& items) { return !items.empty(); }));
            // Lost for the reader once the thread has done reporting it.
            ASSERT_TRUE(HlsTest::onHlsThread([] {}));
            EXPECT_TRUE(run.cache->isLost(1));
            EXPECT_FALSE(run.cache->getSegment(1));
            ASSERT_TRUE(NetTest::advanceEngineTime(60000));
            ASSERT_TRUE(HlsTest::onHlsThread([] {}));
            EXPECT_EQ(run.inbox.items(), std::vector<std::string>{c.failure});
            EXPECT_EQ(records.events(QStringLiteral("segmentLost")).size(), 1u);
            EXPECT_EQ(HlsTest::hits(c.name + std::string("-2")), 0) << "the chain ends at the lost segment";
        } else {
            ASSERT_TRUE(run.inbox.waitForCount("segmentComplete", 2));
            EXPECT_TRUE(run.cache->getSegment(1));
            EXPECT_FALSE(run.cache->isLost(1));
            EXPECT_EQ(run.inbox.count("failed 0 404"), 0u) << "a segment that answers in the end is no failure";
        }
        EXPECT_EQ(HlsTest::hits(segment), c.requests);
        EXPECT_EQ(records.events(QStringLiteral("segmentRequestFailure")).size(), size_t(lost ? c.requests : c.requests - 1));
        EXPECT_EQ(scheduled(), size_t(std::min(c.requests - 1, SegmentCache::kSegmentRetries)));
    }
}

TEST(SegmentCache, APlaylistWithNothingLeftToFetchIsCompleteAtOnce) {
    CacheRun run(playlistOf("single", {{"200~hls0"}}));
    ASSERT_TRUE(HlsTest::onHlsThread([&] {
        run.cache->startCache(1);
        run.cache->getSegment(0);
        run.cache->startCache(1);
    }));
    EXPECT_EQ(run.inbox.items(), std::vector<std::string>{"bufferComplete"});
}

TEST(SegmentCache, ASlotThatARefreshedPlaylistNoLongerHasIsNotRequested) {
    TestSupport::RecordCatcher records;
    CacheRun run(playlistOf("shrunk", {{"200~hls0"}, {"404"}, {"200~hls2"}}));
    ASSERT_TRUE(HlsTest::onHlsThread([&] { run.cache->startCache(1); }));
    ASSERT_TRUE(HlsTest::waitFor([&] { return !records.events(QStringLiteral("segmentRetryScheduled")).empty(); }));
    ASSERT_TRUE(HlsTest::onHlsThread([&] {
        run.playlist = playlistOf("shrunk", {{"200~hls0"}});
        EXPECT_FALSE(run.cache->getSegment(2));
    }));
    EXPECT_EQ(HlsTest::hits("shrunk-2"), 0);
    EXPECT_FALSE(records.events(QStringLiteral("indexOutOfRange")).empty());
}
