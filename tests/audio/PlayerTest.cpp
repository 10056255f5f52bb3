// The page module "Player" driven through its C++ interface, as the page would drive it: the event
// sequences of loading, queueing, playing and failing, page handlers that call back into the
// player inside an event, signals of streams that are no longer current, and reset.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QSettings>

#include <functional>
#include <memory>
#include <thread>

#include "AudioTestSupport.h"
#include "LoopbackServers.h"
#include "audio/AudioSystem.h"
#include "audio/PlayStateReport.h"
#include "audio/Player.h"
#include "audio/PlayerConfig.h"
#include "audio/Stream.h"
#include "audio/StreamFactoryCache.h"
#include "audio/TransferRateMonitor.h"
#include "bass/BassControl.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "platform/win32/com/AudioEndpoint.h"
#include "support/FakeBrowser.h"
#include "support/RecordCatcher.h"

namespace {

using AudioTest::AudioFixture;
using AudioTest::EventLog;
using AudioTest::fixture;
using AudioTest::settle;
using AudioTest::waitFor;
using TestSupport::RecordCatcher;
using Vorlyn::Api::Player;
using Vorlyn::Audio::Stream;

class PlayerTest : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        player = new Player(cacheFolder());
        ASSERT_TRUE(player->init());
    }
    void TearDown() override {
        // The streams' connections go before the server, which would wait for them.
        if (player) player->shutdown();
        player = nullptr;
        mServer.reset();
        AudioFixture::TearDown();
    }
    ToneServer& toneServer() {
        if (!mServer) mServer = std::make_unique<ToneServer>(false);
        return *mServer;
    }
    // The current stream, for tests that make it speak.
    Stream* currentStream() const {
        for (Stream* stream : player->cache()->findChildren<Stream*>())
            if (stream->getKey() == player->getCurrentKey() && stream->getSource() == player->getCurrentSrc()) return stream;
        return nullptr;
    }
    static QString local(const char* name) { return fixture(QString::fromLatin1(name)); }

    CefRefPtr<Player> player;

private:
    std::unique_ptr<ToneServer> mServer;
};

QVariantMap event(const EventLog& log, const QString& name, int index = 0) {
    const auto found = log.named(name);
    return index < static_cast<int>(found.size()) ? found[static_cast<size_t>(index)].object : QVariantMap();
}

TEST_F(PlayerTest, TheModuleAndItsChildrenHaveTheirPageNames) {
    EXPECT_EQ(player->objectName(), "Player");
    EXPECT_EQ(player->cache()->objectName(), "Cache");
    EXPECT_EQ(player->config()->objectName(), "Config");
    EXPECT_EQ(player->transferRateMonitor()->objectName(), "TransferRateMonitor");
    EXPECT_EQ(player->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).size(), 3);
    // init set the network options.
    EXPECT_EQ(player->config()->getNetReadTimeout(), 60000u);
    EXPECT_EQ(player->config()->getNetConnectTimeout(), 60000u);
    EXPECT_EQ(player->config()->getNetPreBufferPercent(), 25u);
}

TEST_F(PlayerTest, ALocalTrackLoadsPlaysAndEnds) {
    EventLog log(player.get());
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    EXPECT_EQ(log.names(), QStringList({"loadeddata", "bufferComplete"}));
    const QVariantMap loaded = event(log, "loadeddata");
    EXPECT_EQ(loaded.value("type").toString(), "loadeddata");
    EXPECT_EQ(loaded.value("origin").toString(), "File");
    EXPECT_EQ(loaded.value("source").toString(), local("tone.mp3"));
    EXPECT_EQ(loaded.value("key").toString(), "tone");
    EXPECT_EQ(player->getCurrentKey(), "tone");
    EXPECT_EQ(player->getSrc(), local("tone.mp3"));
    EXPECT_NEAR(player->getDuration(), 2.0, 0.1);
    EXPECT_NEAR(player->getBuffered(), player->getDuration(), 0.01);

    EXPECT_TRUE(player->play());
    ASSERT_TRUE(log.waitFor("ended")) << "waiting for the end";
    EXPECT_EQ(log.names(), QStringList({"loadeddata", "bufferComplete", "playing", "ended"}));
    EXPECT_EQ(event(log, "ended").value("key").toString(), "tone");
    // The stream stays current after its end; the page decides what follows.
    EXPECT_EQ(player->getCurrentKey(), "tone");
}

TEST_F(PlayerTest, AnEmptyKeyIsTheSourceInEveryEvent) {
    EventLog log(player.get());
    player->load(local("tone.mp3"), "");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    player->play();
    for (const auto& e : log.events) EXPECT_EQ(e.object.value("key").toString(), local("tone.mp3")) << e.name.toStdString();
}

TEST_F(PlayerTest, LoadingTheCurrentTrackAgainRewindsItWithoutAskingTheFactory) {
    EventLog log(player.get());
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    player->setCurrentTime(1.5);
    RecordCatcher records;
    player->load(local("tone.mp3"), "tone");
    EXPECT_TRUE(records.events("streamCreateRequest").empty());
    EXPECT_EQ(records.events("loadStreamAlreadyLoaded").size(), 1u);
    EXPECT_EQ(records.events("lockUnknownStream").size(), 1u);  // harmless: it is already locked
    EXPECT_EQ(event(log, "loadeddata", 1).value("origin").toString(), "Loaded");
    EXPECT_NEAR(player->getCurrentTime(), 0.0, 0.05);
}

TEST_F(PlayerTest, TheLastLoadWinsAndEarlierOnesAreReportedAsQueued) {
    EventLog log(player.get());
    player->load(local("tone.mp3"), "first");
    player->load(local("tone.wav"), "second");
    ASSERT_TRUE(waitFor([&] { return log.has("loadeddata") && log.has("queueddata"); })) << "waiting for both";
    EXPECT_EQ(event(log, "queueddata").value("key").toString(), "first");
    EXPECT_EQ(event(log, "queueddata").value("origin").toString(), "File");
    EXPECT_EQ(event(log, "loadeddata").value("key").toString(), "second");
    EXPECT_EQ(player->getCurrentKey(), "second");
}

TEST_F(PlayerTest, FailuresOfTheLoadAndOfEarlierLoads) {
    EventLog log(player.get());
    player->load("/nonexistent/tarsek/a.mp3", "gone");
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(waitFor([&] { return log.has("queuefailed") && log.has("loadeddata"); })) << "waiting for both";
    const QVariantMap failed = event(log, "queuefailed");
    EXPECT_EQ(failed.value("errorCode").toInt(), 103);
    EXPECT_EQ(failed.value("errorName").toString(), "kError_NoSuchFile");
    EXPECT_EQ(failed.value("httpStatus").toUInt(), 0u);
    EXPECT_EQ(failed.value("origin").toString(), "File");
    EXPECT_EQ(failed.value("key").toString(), "gone");
    EXPECT_FALSE(log.has("loadfailed"));

    // A failing load resets src to the current stream's source.
    player->load("/nonexistent/tarsek/b.mp3", "b");
    ASSERT_TRUE(log.waitFor("loadfailed")) << "waiting for loadfailed";
    EXPECT_EQ(player->getSrc(), local("tone.mp3"));
    EXPECT_EQ(player->getCurrentKey(), "tone");
}

TEST_F(PlayerTest, AFailingLoadWithoutACurrentStreamEmptiesSrc) {
    EventLog log(player.get());
    player->load("/nonexistent/tarsek/a.mp3", "a");
    ASSERT_TRUE(log.waitFor("loadfailed")) << "waiting for loadfailed";
    EXPECT_EQ(player->getSrc(), "");
}

TEST_F(PlayerTest, LoadingWithoutTheAudioLibraryReportsErrorEight) {
    EventLog log(player.get());
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    Vorlyn::Audio::Shutdown();
    player->load(local("tone.wav"), "other");
    const QVariantMap error = event(log, "error");
    EXPECT_EQ(error.value("errorCode").toInt(), 8);
    EXPECT_EQ(error.value("errorName").toString(), "BASS_ERROR_INIT");
    EXPECT_EQ(player->getSrc(), local("tone.mp3"));
}

TEST_F(PlayerTest, QueueingACachedKeyAnswersAtOnce) {
    EventLog log(player.get());
    player->queue(local("tone.mp3"), "q");
    ASSERT_TRUE(log.waitFor("queueddata")) << "waiting for queueddata";
    EXPECT_EQ(event(log, "queueddata").value("origin").toString(), "File");
    player->queue(local("tone.mp3"), "q");
    ASSERT_EQ(log.named("queueddata").size(), 2u);  // before queue returned
    EXPECT_EQ(event(log, "queueddata", 1).value("origin").toString(), "Loaded");
    EXPECT_EQ(player->getSrc(), "");
}

TEST_F(PlayerTest, CallsWithoutAStream) {
    EventLog log(player.get());
    EXPECT_FALSE(player->play());
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events.front().object.value("errorCode").toInt(), 102);
    EXPECT_FALSE(player->play("other"));
    EXPECT_FALSE(player->pause());
    EXPECT_TRUE(player->stop());
    EXPECT_EQ(player->getDuration(), 0.0);
    EXPECT_EQ(player->getBuffered(), 0.0);
    EXPECT_EQ(player->getTransferRate(), 0u);
    EXPECT_EQ(log.events.size(), 1u);

    RecordCatcher records;
    player->unload("");  // matches the empty current key: stops and releases the lock
    EXPECT_EQ(records.events("stopNoStream").size(), 1u);
    EXPECT_EQ(records.events("nullClearingLock").size(), 1u);
    player->unload("x");
    EXPECT_EQ(records.events("keyNotLoaded").size(), 1u);
}

TEST_F(PlayerTest, PlayPauseAndStopOfTheCurrentStream) {
    EventLog log(player.get());
    player->load(local("long.mp3"), "long");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    EXPECT_FALSE(player->play("other"));
    EXPECT_TRUE(player->play("long"));
    EXPECT_TRUE(player->pause());
    EXPECT_TRUE(player->stop());
    EXPECT_EQ(log.names(), QStringList({"loadeddata", "bufferComplete", "playing", "paused"}));
    EXPECT_EQ(player->getCurrentKey(), "long");
    player->unload("long");
    EXPECT_EQ(player->getCurrentKey(), "");
    EXPECT_TRUE(player->cache()->streamInMemCache("long", nullptr));  // back to the memory cache
}

// Whether the client plays reaches the desktop (the media applet, the taskbar button) from the
// player itself while the page has never said, and from the page alone once it has.
TEST_F(PlayerTest, TheDesktopHearsWhetherItPlaysUntilThePageSaysItself) {
    CefRefPtr<Vorlyn::Fixture::FakeBrowser> browser = new Vorlyn::Fixture::FakeBrowser(1);
    Vorlyn::ProcessMessageRouter::instance().setBrowser(browser);
    const auto told = [&browser] {
        QStringList states;
        for (const auto& sent : browser->sent) {
            if (sent.first == PID_BROWSER && sent.second->GetName() == "PlayToggle_NativePlaybackController")
                states << Vorlyn::payloadString(sent.second, "playState");
        }
        browser->sent.clear();
        return states;
    };
    EventLog log(player.get());
    const auto loadAndPlay = [&](const char* name) {
        player->load(local(name), name);
        return log.waitFor("loadeddata") && player->play();
    };
    const struct {
        const char* step;
        std::function<bool()> act;
        QStringList told;
    } steps[] = {
        {"play", [&] { return loadAndPlay("long.mp3"); }, {"Playing"}},
        {"play while playing", [&] { return player->play(); }, {}},
        {"pause", [&] { return player->pause(); }, {"Not Playing"}},
        {"play again", [&] { return player->play(); }, {"Playing"}},
        {"stop", [&] { return player->stop(); }, {"Not Playing"}},
        {"a track played to its end", [&] { return loadAndPlay("tone.mp3") && log.waitFor("ended"); },
         {"Playing", "Not Playing"}},
        {"the page's own word", [] {
             Vorlyn::Audio::PlayStateReport::fromPage("Toggle");
             return true;
         }, {"Toggle"}},
        {"play after it", [&] { return loadAndPlay("long.mp3"); }, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        log.events.clear();
        EXPECT_TRUE(step.act());
        EXPECT_EQ(told(), step.told);
    }
    Vorlyn::ProcessMessageRouter::instance().clearBrowser(browser);
}

TEST_F(PlayerTest, TheVolumeIsKeptForTheNextStream) {
    player->setVolume(0.5);
    EXPECT_DOUBLE_EQ(player->getVolume(), 0.5);
    EventLog log(player.get());
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    EXPECT_DOUBLE_EQ(player->getVolume(), 0.5);
}

TEST_F(PlayerTest, SupportedExtensionsAreFilledOnce) {
    const QStringList first = player->getSupportedExtensions();
    EXPECT_TRUE(first.contains("mp3"));
    EXPECT_TRUE(first.contains("flac"));
    EXPECT_EQ(player->getSupportedExtensions(), first);
}

TEST_F(PlayerTest, SignalsOfAStreamThatIsNoLongerCurrentAreLogicErrors) {
    EventLog log(player.get());
    player->queue(local("tone.wav"), "new");
    ASSERT_TRUE(log.waitFor("queueddata")) << "waiting for the queued stream";
    player->load(local("tone.mp3"), "old");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    QPointer<Stream> old = currentStream();
    ASSERT_TRUE(old);
    // Signals the library's threads sent before the switch arrive after it.
    std::thread([&] {
        emit old->ended(true);
        emit old->stalled(false, 10);
        emit old->error(QVariantMap{{"errorCode", 5}});
        emit old->downloaded(true);  // only logged
    }).join();
    player->load(local("tone.wav"), "new");  // from the memory cache, at once
    ASSERT_EQ(player->getCurrentKey(), "new");
    const size_t before = log.events.size();
    settle();
    ASSERT_EQ(log.events.size(), before + 3) << log.names().join(",").toStdString();
    for (size_t i = before; i < log.events.size(); ++i) {
        EXPECT_EQ(log.events[i].name, "error");
        EXPECT_EQ(log.events[i].object.value("errorCode").toInt(), 102);
        EXPECT_EQ(log.events[i].object.value("key").toString(), "new");
    }
}

TEST_F(PlayerTest, StallsAndTheDownloadsEnd) {
    EventLog log(player.get());
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    Stream* stream = currentStream();
    ASSERT_TRUE(stream);
    log.events.clear();
    emit stream->stalled(false, 1200);
    EXPECT_EQ(log.names(), QStringList({"waiting"}));
    EXPECT_EQ(log.events.back().object.value("transferSpeedBPS").toUInt(), 1200u);
    emit stream->downloaded(true);  // while waiting: playing again, then complete
    EXPECT_EQ(log.names(), QStringList({"waiting", "playing", "bufferComplete"}));
    EXPECT_TRUE(log.events[1].object.contains("transferSpeedBPS"));

    emit stream->downloaded(false);
    const QVariantMap error = log.events.back().object;
    EXPECT_EQ(error.value("errorCode").toInt(), 101);
    EXPECT_EQ(error.value("expected").toULongLong(), stream->getFileSize());
    EXPECT_EQ(error.value("actual").toULongLong(), stream->getBytesDownloaded());

    emit stream->ended(false);
    EXPECT_EQ(log.events.back().object.value("errorCode").toInt(), 100);
    EXPECT_EQ(log.events.back().object.value("key").toString(), "tone");
}

TEST_F(PlayerTest, APlayingHandlerThatUnloadsEndsTheDownloadReport) {
    EventLog log(player.get(), [&](const EventLog::Event& e) {
        if (e.name == "playing") player->unload("tone");
    });
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    Stream* stream = currentStream();
    ASSERT_TRUE(stream);
    emit stream->stalled(false, 10);
    RecordCatcher records;
    emit stream->downloaded(false);
    EXPECT_EQ(log.names().back(), "playing");
    EXPECT_TRUE(records.events("kError_DownloadIncomplete").empty());
    EXPECT_EQ(player->getCurrentKey(), "");
}

TEST_F(PlayerTest, HandlersMayCallBackIntoThePlayerInsideAnEvent) {
    EventLog log(player.get(), [&](const EventLog::Event& e) {
        if (e.name == "loadeddata" && e.object.value("key") == "first") player->play();
        if (e.name == "ended" && e.object.value("key") == "first") player->load(local("short.mp3"), "second");
        if (e.name == "loadeddata" && e.object.value("key") == "second") player->play();
    });
    player->load(local("tone.mp3"), "first");
    ASSERT_TRUE(waitFor([&] { return log.named("ended").size() == 2; })) << "waiting for both ends";
    const QStringList expected = {"loadeddata", "playing", "bufferComplete", "ended",
                                  "loadeddata", "playing", "bufferComplete", "ended"};
    EXPECT_EQ(log.names(), expected);
    EXPECT_EQ(event(log, "ended", 1).value("key").toString(), "second");  // the short file completes
}

TEST_F(PlayerTest, ALostBufferWithTheDeviceHeldElsewhereIsErrorOneHundredSeven) {
    EventLog log(player.get());
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Win32::setDefaultAudioEndpointHeld(true);
    bass::control::failNextPlay(BASS_ERROR_BUFLOST);
    EXPECT_FALSE(player->play());
    Win32::setDefaultAudioEndpointHeld(false);
    CoUninitialize();
    const QVariantMap error = event(log, "error");
    EXPECT_EQ(error.value("errorCode").toInt(), 107);
    EXPECT_EQ(error.value("errorName").toString(), "Unknown Error Code");
    EXPECT_EQ(error.value("source").toString(), local("tone.mp3"));
    EXPECT_FALSE(log.has("playing"));
}

TEST_F(PlayerTest, ResetEndsThePagesSubscriptions) {
    EventLog log(player.get());
    player->load(local("tone.mp3"), "tone");
    ASSERT_TRUE(log.waitFor("loadeddata")) << "waiting for loadeddata";
    const size_t before = log.events.size();
    player->reset();
    EXPECT_EQ(player->getCurrentKey(), "");
    EXPECT_EQ(player->getSrc(), "");
    EXPECT_DOUBLE_EQ(player->getVolume(), 1.0);
    player->play();
    player->load(local("tone.mp3"), "tone");
    settle();
    EXPECT_EQ(log.events.size(), before);
}

TEST_F(PlayerTest, AnHttpTrackIsCachedOnDiskAndComesFromThereAfterARestart) {
    ToneServer& server = toneServer();
    const QString url = QString::fromStdString(server.url("/tone.mp3"));
    EventLog log(player.get(), [&](const EventLog::Event& e) {
        if (e.name == "loadeddata") player->play();
    });
    player->load(url, "track-1");
    ASSERT_TRUE(log.waitFor("ended")) << "waiting for the end";
    EXPECT_EQ(event(log, "loadeddata").value("origin").toString(), "Net");
    const int complete = static_cast<int>(log.named("bufferComplete").size());
    EXPECT_TRUE(complete == 1 || complete == 2) << complete;
    EXPECT_EQ(log.names().front(), "loadeddata");
    EXPECT_EQ(log.names().back(), "ended");
    ASSERT_TRUE(waitFor([&] { return cacheFiles().size() == 1 && QFile::exists(player->cache()->indexPath()); }))
        << "waiting for the file cache";
    EXPECT_TRUE(player->cache()->isCached("track-1"));

    player->shutdown();
    player = new Player(cacheFolder());
    ASSERT_TRUE(player->init());
    EventLog again(player.get());
    player->load(url, "track-1");
    ASSERT_TRUE(again.waitFor("loadeddata")) << "waiting for loadeddata after the restart";
    EXPECT_EQ(event(again, "loadeddata").value("origin").toString(), "CacheFile");
}

}  // namespace
