// The segment cache over a real provider and the stand-in's scripted segments: the chain that
// fetches one segment after another, a failure that stops it and a later read that restarts it,
// a playlist with nothing left to fetch, and a refreshed playlist shorter than the slots.
#include <gtest/gtest.h>

#include "HlsTestSupport.h"
#include "audio/SegmentCache.h"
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
        item.mUrl = QString::fromStdString(HlsTest::scripted(name + "-" + std::to_string(i), answers[i]));
        item.mDuration = 2.0;
        playlist.addItem(item);
    }
    return playlist;
}

// A cache on the HLS thread whose signals land in `inbox`.
struct CacheRun {
    explicit CacheRun(const MediaPlaylist& list) : playlist(list) {
        EXPECT_TRUE(HlsTest::onHlsThread([this] {
            provider = new SegmentProvider(HlsTest::kThread);
            cache = std::make_unique<SegmentCache>(&playlist);
            cache->setSegmentProvider(provider);
            QObject::connect(cache.get(), &SegmentCache::segmentComplete, [this] { inbox.add("segmentComplete"); });
            QObject::connect(cache.get(), &SegmentCache::bufferComplete, [this] { inbox.add("bufferComplete"); });
            QObject::connect(cache.get(), &SegmentCache::signalSegmentFailed,
                             [this](QString, CefURLRequest::ErrorCode error, HTTPStatus::Code status) {
                                 inbox.add("failed " + std::to_string(error) + " " + std::to_string(status));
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

TEST(SegmentCache, AFailureStopsTheChainAndTheNextReadOfThatIndexStartsItAgain) {
    TestSupport::RecordCatcher records;
    CacheRun run(playlistOf("broken", {{"200~hls0"}, {"404", "200~hls1"}, {"200~hls2"}}));
    ASSERT_TRUE(HlsTest::onHlsThread([&] { run.cache->startCache(1); }));
    ASSERT_TRUE(run.inbox.waitForCount("failed 0 404", 1));
    ASSERT_TRUE(HlsTest::onHlsThread([] {}));
    EXPECT_EQ(HlsTest::hits("broken-2"), 0) << "the chain stopped at the failure";
    EXPECT_FALSE(run.cache->getSegment(1));
    ASSERT_TRUE(run.inbox.waitForCount("segmentComplete", 2));
    EXPECT_TRUE(run.cache->getSegment(1));
    EXPECT_EQ(run.inbox.count("bufferComplete"), 1u);
    EXPECT_EQ(HlsTest::hits("broken-1"), 2);
    EXPECT_EQ(HlsTest::hits("broken-2"), 1);
    const auto failures = records.events(QStringLiteral("segmentRequestFailure"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].metadata().value("httpStatus").toInt(), 404);
    EXPECT_EQ(failures[0].metadata().value("errorString").toString(), QStringLiteral("ERR_NONE"));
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
    ASSERT_TRUE(run.inbox.waitForCount("failed 0 404", 1));
    ASSERT_TRUE(HlsTest::onHlsThread([&] {
        run.playlist = playlistOf("shrunk", {{"200~hls0"}});
        EXPECT_FALSE(run.cache->getSegment(2));
    }));
    EXPECT_EQ(HlsTest::hits("shrunk-2"), 0);
    EXPECT_FALSE(records.events(QStringLiteral("indexOutOfRange")).empty());
}
