// The manifest provider against the stand-in: a playlist, a failed request, a body that is not a
// complete playlist, and the process's one refresh task that "X-Vorlyn-Expire" joins, on the
// engine's manual clock.
#include <gtest/gtest.h>

#include "HlsTestSupport.h"
#include "audio/ManifestProvider.h"
#include "net/ServiceFixture.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Audio;
using HlsTest::Inbox;

namespace {

struct Fetched {
    CefRefPtr<ManifestProvider> provider;
    ManifestProvider::Connections connections;
    Inbox inbox;
    // The last playlist received, written before its inbox item.
    MediaPlaylist playlist;
};

// A provider for `url` on the HLS thread, fetched once; each playlist lands as "playlist <items>",
// each failure as "failure <error> <status>".
std::shared_ptr<Fetched> fetch(const std::string& url) {
    auto fetched = std::make_shared<Fetched>();
    Fetched* raw = fetched.get();
    EXPECT_TRUE(HlsTest::onHlsThread([&] {
        raw->provider = new ManifestProvider(CefString(url), HlsTest::kThread);
        raw->connections = raw->provider->connect(
            [raw](const MediaPlaylist& playlist) {
                raw->playlist = playlist;
                raw->inbox.add("playlist " + std::to_string(playlist.items().size()));
            },
            [raw](cef_errorcode_t error, HTTPStatus::Code status) {
                raw->inbox.add("failure " + std::to_string(error) + " " + std::to_string(status));
            });
        raw->provider->fetch();
    }));
    return fetched;
}

void release(const std::shared_ptr<Fetched>& fetched) {
    EXPECT_TRUE(HlsTest::onHlsThread([&] {
        fetched->connections.first.disconnect();
        fetched->connections.second.disconnect();
        fetched->provider = nullptr;
    }));
}

bool gotOne(const std::vector<std::string>& items) { return !items.empty(); }

}  // namespace

TEST(ManifestProvider, ReportsThePlaylistOrTheFailure) {
    const struct {
        const char* name;
        std::vector<std::string> answers;
        std::string outcome;
        const char* event;
    } cases[] = {
        {"tone", {"200~tone.m3u8"}, "playlist 3", "mediaPlaylistRequestSuccess"},
        {"missing", {"404:gone"}, "failure 0 404", "mediaPlaylistRequestFailed"},
        {"unavailable", {"503", "200~tone.m3u8"}, "failure 0 503", "mediaPlaylistRequestFailed"},
        // A media playlist without its end-of-list tag is not a playlist.
        {"unfinished", {"200:%23EXTM3U%0A%23EXTINF:2,%0Ahttps://www.tarsek.com/a.ts%0A"}, "failure -320 0", "playlistParseFailed"},
        {"not-a-playlist", {"200:hello"}, "failure -320 0", "playlistParseFailed"},
        {"empty", {"200"}, "failure -320 0", "playlistParseFailed"},
        // Variant streams, which nothing chooses between: refused here, not later as audio that fails.
        {"master", {"200:%23EXTM3U%0A%23EXT-X-STREAM-INF:BANDWIDTH%3D64000%0Alow.m3u8%0A"}, "failure -320 0",
         "playlistParseFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::RecordCatcher records;
        std::shared_ptr<Fetched> fetched = fetch(HlsTest::scripted(c.name, c.answers));
        ASSERT_TRUE(fetched->inbox.waitUntil(gotOne));
        EXPECT_EQ(fetched->inbox.items(), std::vector<std::string>{c.outcome});
        EXPECT_EQ(HlsTest::hits(c.name), 1) << "never repeated";
        const auto events = records.events(QString::fromLatin1(c.event));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].component(), QStringLiteral("AudioManifestProvider"));
        if (std::string(c.name) == "master") {
            EXPECT_TRUE(events[0].comment().contains(QStringLiteral("a master playlist"))) << events[0].comment().toStdString();
        }
        if (c.outcome == "failure 0 404") {
            EXPECT_EQ(events[0].metadata().value("httpStatus").toString(), QStringLiteral("NOT_FOUND"));
            EXPECT_EQ(events[0].metadata().value("cefError").toInt(), 0);
        }
        release(fetched);
    }
}

// RFC 8216 4.1: a URI is relative to the playlist's own URL, which a redirect changes; FFmpeg's
// muxer writes its segments' names that way. Absolute URIs stay as written.
TEST(ManifestProvider, RelativeUrisAreResolvedAgainstWhereThePlaylistWasFoundAfterRedirects) {
    const std::string base = "https://www.tarsek.com/standin/hls/ffmpeg/";
    const struct {
        std::string url;
        std::vector<std::string> items;
    } cases[] = {
        {base + "segments/tone.m3u8", {base + "segments/tone0.ts", base + "segments/tone1.ts", base + "segments/tone2.ts"}},
        {base + "moved/tone.m3u8", {base + "single/tone.ts", base + "single/tone.ts", base + "single/tone.ts"}},
        {HlsTest::scripted("absolute", {"200~tone.m3u8"}),
         {"https://www.tarsek.com/standin/hls/tone0.ts", "https://www.tarsek.com/standin/hls/tone1.ts",
          "https://www.tarsek.com/standin/hls/tone2.ts"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::shared_ptr<Fetched> fetched = fetch(c.url);
        ASSERT_TRUE(fetched->inbox.waitUntil(gotOne));
        ASSERT_EQ(fetched->inbox.items(), std::vector<std::string>{"playlist 3"});
        std::vector<std::string> urls;
        for (const PlaylistItem& item : fetched->playlist.items()) urls.push_back(item.url().toStdString());
        EXPECT_EQ(urls, c.items);
        release(fetched);
    }
}

TEST(ManifestProvider, ProvidersWhoseResponseCarriesTheExpiryShareOneRefreshEveryFifteenMinutes) {
    std::shared_ptr<Fetched> first = fetch(HlsTest::scripted("first", {"200~tone.m3u8,expire"}));
    ASSERT_TRUE(first->inbox.waitUntil(gotOne));
    // The refresh is scheduled after the playlist has been handed on, in the same handler.
    ASSERT_TRUE(HlsTest::onHlsThread([] {}));
    // Joined later: refreshed at the task's next run, counted from the first one's scheduling.
    ASSERT_TRUE(NetTest::advanceEngineTime(1000));
    std::shared_ptr<Fetched> second = fetch(HlsTest::scripted("second", {"200~tone.m3u8,expire"}));
    std::shared_ptr<Fetched> plain = fetch(HlsTest::scripted("plain", {"200~tone.m3u8"}));
    ASSERT_TRUE(second->inbox.waitUntil(gotOne));
    ASSERT_TRUE(plain->inbox.waitUntil(gotOne));

    ASSERT_TRUE(NetTest::advanceEngineTime(ManifestProvider::kRefreshDelayMs - 1000 - 1));
    ASSERT_TRUE(HlsTest::onHlsThread([] {}));
    EXPECT_EQ(HlsTest::hits("first"), 1) << "not before fifteen minutes";
    ASSERT_TRUE(NetTest::advanceEngineTime(1));
    ASSERT_TRUE(HlsTest::onHlsThread([] {}));
    ASSERT_TRUE(first->inbox.waitForCount("playlist 3", 2));
    ASSERT_TRUE(second->inbox.waitForCount("playlist 3", 2));
    // A provider that left is no longer called; one without the header never was.
    release(second);
    ASSERT_TRUE(NetTest::advanceEngineTime(ManifestProvider::kRefreshDelayMs));
    ASSERT_TRUE(HlsTest::onHlsThread([] {}));
    ASSERT_TRUE(first->inbox.waitForCount("playlist 3", 3));
    EXPECT_EQ(HlsTest::hits("first"), 3);
    EXPECT_EQ(HlsTest::hits("second"), 2);
    EXPECT_EQ(HlsTest::hits("plain"), 1);
    release(first);
    release(plain);
}
