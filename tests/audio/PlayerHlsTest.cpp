// The page module "Player" with HLS streams of the stand-in, living on the HLS thread as it lives on
// the renderer thread in the program: FFmpeg's own outputs (relative segment URIs, byte ranges, a
// redirect) play to their end; a missing segment is asked for a bounded number of times after
// growing waits, and either answers and plays or ends the stream after one error; a master
// playlist fails the load. The audio library plays on its null output at a fast clock; the engine's
// clock is moved by each retry's wait.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "AudioTestSupport.h"
#include "HlsTestSupport.h"
#include "audio/Player.h"
#include "audio/SegmentCache.h"
#include "net/ServiceFixture.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using AudioTest::EventLog;
using Vorlyn::Api::Player;

namespace {

const QString kHlsTone = QStringLiteral("tavik://www.tarsek.com/standin/hls/tone.m3u8");
const QString kFfmpeg = QStringLiteral("tavik://www.tarsek.com/standin/hls/ffmpeg/");

class PlayerHlsTest : public AudioTest::AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        bool started = false;
        ASSERT_TRUE(HlsTest::onHlsThread([&] {
            player = new Player(cacheFolder(), HlsTest::kThread);
            started = player->init();
            log = std::make_unique<EventLog>(player.get());
        }));
        ASSERT_TRUE(started);
    }
    void TearDown() override {
        EXPECT_TRUE(HlsTest::onHlsThread([&] {
            log.reset();
            if (player) player->shutdown();
            player = nullptr;
            QCoreApplication::sendPostedEvents();
        }));
        AudioFixture::TearDown();
    }
    // Runs `work` with the player on its thread.
    void withPlayer(const std::function<void()>& work) { ASSERT_TRUE(HlsTest::onHlsThread(work)); }
    // Delivers the player's queued signals on its thread, as the renderer's toolkit pump does, until
    // `done` holds there; a retry the stream scheduled is brought due by moving the engine's clock.
    bool until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + AudioTest::kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            bool held = false;
            if (!HlsTest::onHlsThread([&] {
                    QCoreApplication::sendPostedEvents();
                    held = done();
                }))
                return false;
            if (held) return true;
            const auto scheduled = records.events(QStringLiteral("segmentRetryScheduled"));
            if (scheduled.size() > retriesBroughtDue) {
                if (!NetTest::advanceEngineTime(scheduled[retriesBroughtDue++].metadata().value("delayMs").toInt()))
                    return false;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool untilEvent(const QString& name) {
        return until([&] { return log->has(name); });
    }
    QStringList names() {
        QStringList all;
        withPlayer([&] { all = log->names(); });
        return all;
    }
    QVariantMap first(const QString& name) {
        QVariantMap found;
        withPlayer([&] {
            const auto events = log->named(name);
            if (!events.empty()) found = events.front().object;
        });
        return found;
    }
    // Loads and plays the source to its end, or to a failure of the load.
    void loadAndPlay(const QString& source, const QString& key) {
        withPlayer([&] { player->load(source, key); });
        ASSERT_TRUE(until([&] { return log->has("loadeddata") || log->has("loadfailed"); })) << names().join(' ').toStdString();
        bool loaded = false;
        withPlayer([&] {
            loaded = log->has("loadeddata");
            if (!loaded) return;
            duration = player->getDuration();
            EXPECT_TRUE(player->play());
        });
        if (!loaded) return;
        ASSERT_TRUE(untilEvent("ended")) << names().join(' ').toStdString();
    }

    TestSupport::RecordCatcher records;
    CefRefPtr<Player> player;
    std::unique_ptr<EventLog> log;
    double duration = 0;
    size_t retriesBroughtDue = 0;
};

}  // namespace

TEST_F(PlayerHlsTest, FfmpegsOwnOutputsPlayToTheirEnd) {
    const struct {
        const char* output;
        const char* key;
    } cases[] = {
        {"segments/tone.m3u8", "relative"},
        {"single/tone.m3u8", "byte-ranges"},
        {"moved/tone.m3u8", "redirected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        withPlayer([&] { log->events.clear(); });
        loadAndPlay(kFfmpeg + c.output, c.key);
        EXPECT_EQ(first("loadeddata").value("origin").toString(), QStringLiteral("HLS"));
        EXPECT_NEAR(duration, 5.0, 0.1);
        EXPECT_FALSE(names().contains("error")) << names().join(' ').toStdString();
        double at = 0;
        withPlayer([&] { at = player->getCurrentTime(); });
        EXPECT_NEAR(at, duration, 0.1) << "played through every segment";
    }
}

TEST_F(PlayerHlsTest, AMasterPlaylistFailsTheLoad) {
    loadAndPlay(kFfmpeg + "master/master.m3u8", "master");
    const QVariantMap failed = first("loadfailed");
    EXPECT_EQ(failed.value("errorCode").toInt(), 106);
    EXPECT_EQ(failed.value("httpStatus").toInt(), 0);
    const auto refused = records.events(QStringLiteral("playlistParseFailed"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].comment().contains(QStringLiteral("master playlist")));
}

// A segment answering 404 while the stream plays: one that comes back is played as if nothing
// happened; one that never does is asked for at most once more per allowed retry, then the page
// hears one error and the stream ends where the segment would have begun.
TEST_F(PlayerHlsTest, AMissingSegmentIsAskedForABoundedNumberOfTimesThenEndsTheStreamWithOneError) {
    const struct {
        const char* name;
        QString answers;
        int requests;
        int errors;
        double end;  // the playback time at the end
    } cases[] = {
        {"back", "&s1=404&s1=200~hls1", 2, 0, 5.0},
        {"lost", "&s1=404", 1 + Audio::SegmentCache::kSegmentRetries, 1, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withPlayer([&] { log->events.clear(); });
        loadAndPlay(kHlsTone + "?scripted=" + c.name + c.answers, c.name);
        const QStringList seen = names();
        EXPECT_EQ(seen.count("error"), c.errors) << seen.join(' ').toStdString();
        EXPECT_EQ(seen.count("ended"), 1) << seen.join(' ').toStdString();
        if (c.errors) {
            const QVariantMap error = first("error");
            EXPECT_EQ(error.value("httpStatus").toInt(), 404);
            EXPECT_EQ(error.value("errorCode").toInt(), 106);
            EXPECT_LT(seen.indexOf("error"), seen.indexOf("ended"));
        }
        double at = 0;
        withPlayer([&] { at = player->getCurrentTime(); });
        EXPECT_NEAR(at, c.end, 0.1);
        // However long it then stays, nothing more is asked for.
        ASSERT_TRUE(NetTest::advanceEngineTime(60000));
        ASSERT_TRUE(HlsTest::onHlsThread([] {}));
        EXPECT_EQ(HlsTest::hits(std::string(c.name) + "-1"), c.requests);
    }
}
