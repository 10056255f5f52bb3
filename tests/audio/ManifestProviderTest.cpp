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
};

// A provider for `url` on the HLS thread, fetched once; each playlist lands as "playlist <items>",
// each failure as "failure <error> <status>".
std::shared_ptr<Fetched> fetch(const std::string& url) {
    auto fetched = std::make_shared<Fetched>();
    Fetched* raw = fetched.get();
    EXPECT_TRUE(HlsTest::onHlsThread([&] {
        raw->provider = new ManifestProvider(CefString(url), HlsTest::kThread);
        raw->connections = raw->provider->connect(
            [raw](const MediaPlaylist& playlist) { raw->inbox.add("playlist " + std::to_string(playlist.items().size())); },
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
        if (c.outcome == "failure 0 404") {
            EXPECT_EQ(events[0].metadata().value("httpStatus").toString(), QStringLiteral("NOT_FOUND"));
            EXPECT_EQ(events[0].metadata().value("cefError").toInt(), 0);
        }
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
