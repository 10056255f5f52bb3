// One channel with its source and key: calls without and with a channel, the syncs, the
// completion rule, the "purge" mark, and the transfer rate and its samples.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>

#include "AudioTestSupport.h"
#include "LoopbackServers.h"
#include "audio/AudioErrors.h"
#include "audio/AudioSystem.h"
#include "audio/Stream.h"
#include "audio/TransferRateMonitor.h"
#include "bass/BassControl.h"
#include "support/RecordCatcher.h"

namespace {

using namespace Vorlyn::Audio;
using AudioTest::AudioFixture;
using AudioTest::fixture;
using AudioTest::waitFor;
using TestSupport::RecordCatcher;

class StreamTest : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        ASSERT_TRUE(Init());
    }
    // Opens a local file for `stream` the way the factory does: syncs first, then the handle.
    static bool openLocal(Stream& stream, const QString& path) {
        // Offset 0 and length 0 take the whole file. BASS_UNICODE must go with utf16(), or BASS
        // would read the name as 8-bit text.
        const HSTREAM handle = BASS_StreamCreateFile(false, path.utf16(), 0, 0, BASS_UNICODE);
        // setChannelSyncs answers 0 for success and an error code otherwise, so a nonzero result
        // ends the attempt before the stream gets the handle.
        if (!handle || stream.setChannelSyncs(handle) != 0) return false;
        stream.setHandle(handle);
        return true;
    }
};

// play() is the one call here that emits error() when there is no channel. The others fall back to
// plain answers: false from pause(), true from stop(), zero from the getters.
TEST_F(StreamTest, WithoutAChannelOnlyPlayReportsAnError) {
    Stream stream("/music/a.mp3", "a");
    QSignalSpy errors(&stream, &Stream::error);
    RecordCatcher records;
    EXPECT_FALSE(stream.play());
    ASSERT_EQ(errors.size(), 1);
    const QVariantMap error = errors.front().front().toMap();
    EXPECT_EQ(error.value("errorCode").toInt(), 105);
    EXPECT_EQ(error.value("errorName").toString(), "kError_StreamNotInitialized");
    EXPECT_EQ(error.value("source").toString(), "/music/a.mp3");

    // play() may already have written records, so their count is the starting point, and the loop
    // below checks only what the quiet calls add.
    const size_t before = records.records().size();
    EXPECT_FALSE(stream.pause());
    EXPECT_TRUE(stream.stop());
    EXPECT_EQ(stream.getVolume(), 0.0);
    EXPECT_EQ(stream.getCurrentTime(), 0.0);
    EXPECT_EQ(stream.getDuration(), 0.0);
    EXPECT_EQ(stream.getBytesDownloaded(), 0u);
    EXPECT_EQ(stream.getFileSize(), 0u);
    for (size_t i = before; i < records.records().size(); ++i) EXPECT_LT(records.records()[i].level(), 2);
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(StreamTest, ALocalFileIsWhollyBufferedPlaysToItsEndAndSeeks) {
    Stream stream(fixture("tone.mp3"), "tone");
    ASSERT_TRUE(openLocal(stream, fixture("tone.mp3")));
    const qint64 size = QFileInfo(fixture("tone.mp3")).size();
    EXPECT_EQ(stream.getFileSize(), static_cast<uint64_t>(size));
    EXPECT_EQ(stream.getBytesDownloaded(), static_cast<uint64_t>(size));
    QSignalSpy complete(&stream, &Stream::bufferComplete);
    stream.checkBufferComplete();
    EXPECT_EQ(complete.size(), 1);

    EXPECT_NEAR(stream.getDuration(), 2.0, 0.1);
    stream.setVolume(0.25);
    EXPECT_DOUBLE_EQ(stream.getVolume(), 0.25);
    stream.setCurrentTime(1.0);
    EXPECT_NEAR(stream.getCurrentTime(), 1.0, 0.05);

    // Playback starts from the 1.0 s position set above, so about one second of the two-second
    // tone is left before ended() arrives. Its argument tells whether the file was complete.
    QSignalSpy ended(&stream, &Stream::ended);
    EXPECT_TRUE(stream.play());
    ASSERT_TRUE(waitFor([&] { return ended.size() == 1; })) << "waiting for the end of playback";
    EXPECT_TRUE(ended.front().front().toBool());
}

TEST_F(StreamTest, AFileShorterThanTheSlackEndsAsComplete) {
    const QString path = fixture("short.mp3");
    // Guards the fixture, since the case only means something below the 8192-byte slack. With
    // unsigned sizes, size - 8192 would wrap for such a file to a huge number that no byte count
    // exceeds, and a whole file would look cut.
    ASSERT_LT(QFileInfo(path).size(), 8192);
    Stream stream(path, "short");
    ASSERT_TRUE(openLocal(stream, path));
    QSignalSpy ended(&stream, &Stream::ended);
    ASSERT_TRUE(stream.play());
    ASSERT_TRUE(waitFor([&] { return ended.size() == 1; })) << "waiting for the end of the short file";
    EXPECT_TRUE(ended.front().front().toBool());
}

// Sizes up to 8192 need every byte, while larger ones may lack a tail shorter than 8192 bytes. For
// 100000 the limit is 100000 - 8192 = 91808 and the comparison is strict, so 91808 fails and 91809
// passes. For 8193 the limit is 1, so 2 bytes already pass.
TEST_F(StreamTest, CompletionAllowsAMissingTailOnlyToLargeFiles) {
    const struct {
        uint64_t size;
        uint64_t bytes;
        bool complete;
    } cases[] = {
        {0, 0, false},          // nothing to know: never complete
        {0, 100, false},
        {1, 1, true},           // a tiny file, whole
        {5000, 4999, false},    // a short file must arrive whole
        {5000, 5000, true},
        {8192, 8191, false},
        {8192, 8192, true},
        {8193, 1, false},       // above the slack the old rule: bytes > size - 8192
        {8193, 2, true},
        {100000, 91808, false},  // exactly size - 8192
        {100000, 91809, true},
        {100000, 100000, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Stream::isComplete(c.size, c.bytes), c.complete) << c.size << " " << c.bytes;
}

TEST_F(StreamTest, SeeksThatTheLibraryRefusesReportAnError) {
    Stream stream(fixture("tone.mp3"), "tone");
    ASSERT_TRUE(openLocal(stream, fixture("tone.mp3")));
    // One spy spans both blocks, so its count grows from 1 to 2, while each block has its own
    // RecordCatcher for the records of its own seek.
    QSignalSpy errors(&stream, &Stream::error);
    {
        RecordCatcher records;
        stream.setCurrentTime(-1.0);  // cannot be converted: no "scrub"
        EXPECT_TRUE(records.events("scrub").empty());
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.back().front().toMap().value("errorCode").toInt(), BASS_ERROR_ILLPARAM);
    }
    {
        RecordCatcher records;
        stream.setCurrentTime(60.0);  // converted, but beyond the end: still "scrub"
        EXPECT_EQ(records.events("scrub").size(), 1u);
        ASSERT_EQ(errors.size(), 2);
        EXPECT_EQ(errors.back().front().toMap().value("errorCode").toInt(), BASS_ERROR_POSITION);
    }
}

TEST_F(StreamTest, APlayTheLibraryRefusesIsReportedWithItsCode) {
    Stream stream(fixture("tone.mp3"), "tone");
    ASSERT_TRUE(openLocal(stream, fixture("tone.mp3")));
    QSignalSpy errors(&stream, &Stream::error);
    bass::control::failNextPlay(BASS_ERROR_BUFLOST);
    EXPECT_FALSE(stream.play());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front().front().toMap().value("errorCode").toInt(), BASS_ERROR_BUFLOST);
    EXPECT_FALSE(stream.pause());  // not playing
}

TEST_F(StreamTest, SyncInstallationFailuresAnswerTheCode) {
    const struct {
        DWORD type;
        const char* event;
    } cases[] = {{BASS_SYNC_END, "setEndedSyncFailed"}, {BASS_SYNC_STALL, "setStallSyncFailed"}};
    // Both cases use the same error code, so the returned value can't tell which sync failed; the
    // name of the logged event does.
    for (const auto& c : cases) {
        bass::control::failSync(c.type, BASS_ERROR_HANDLE);
        const HSTREAM handle = BASS_StreamCreateFile(false, fixture("tone.mp3").utf16(), 0, 0, BASS_UNICODE);
        ASSERT_NE(handle, 0u);
        Stream stream(fixture("tone.mp3"), "tone");
        RecordCatcher records;
        EXPECT_EQ(stream.setChannelSyncs(handle), BASS_ERROR_HANDLE);
        const auto failed = records.events(c.event);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed.front().metadata().value("error").toInt(), BASS_ERROR_HANDLE);
        EXPECT_EQ(stream.getHandle(), 0u);  // the handle is not kept here
        // The stream did not take the handle, so the test still owns it and has to free it.
        BASS_StreamFree(handle);
        // Code 0 disarms the failure, so the end sync can be installed again when the next case
        // fails the stall sync.
        bass::control::failSync(c.type, 0);
    }
}

TEST_F(StreamTest, TheRateIsThatOfTheLatestIntervalAndFeedsTheMonitor) {
    // The stats read the time through a lambda that captures this variable by reference, so
    // assigning to it moves the clock with no real waiting. 5000 bytes over 2000 ms, written in
    // nanoseconds, give 2500 bytes per second.
    int64_t now = 0;
    Vorlyn::UrlRequestStats stats(
        [&] { return Vorlyn::UrlRequestStats::TimePoint(std::chrono::nanoseconds(now)); });
    stats.addBytes(5000);
    now = 2000 * 1000000LL;
    stats.markEnd();

    Stream stream(fixture("long.mp3"), "long");
    EXPECT_EQ(stream.getTransferRate(), 0u);
    stream.dataReceived(stats);
    EXPECT_EQ(stream.getTransferRate(), 2500u);

    ASSERT_TRUE(openLocal(stream, fixture("long.mp3")));
    TransferRateMonitor monitor;
    stream.setTransferRateMonitor(&monitor);
    QSignalSpy downloaded(&stream, &Stream::downloaded);
    EXPECT_TRUE(stream.handleDownloaded());  // a local file is complete
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_TRUE(downloaded.front().front().toBool());
    // A 10-second track adds one sample of its rate.
    EXPECT_EQ(monitor.getCurrent(), 2500u);
    monitor.setWindow(1);
    monitor.addSamples(1, 9999);
    EXPECT_EQ(monitor.getCurrent(), 9999u);  // it was exactly one sample
}

TEST_F(StreamTest, StallsCarryTheRateAndWhetherPlaybackResumed) {
    Stream stream("/music/a.mp3", "a");
    QSignalSpy stalls(&stream, &Stream::stalled);
    RecordCatcher records;
    // The handler is called directly, so no channel is needed, and the flag passed in comes out as
    // the first argument of stalled().
    stream.handleStalled(false);
    stream.handleStalled(true);
    ASSERT_EQ(stalls.size(), 2);
    EXPECT_FALSE(stalls.at(0).at(0).toBool());
    EXPECT_TRUE(stalls.at(1).at(0).toBool());
    EXPECT_EQ(records.events("handleStalledStream").size(), 2u);
}

TEST_F(StreamTest, ACacheWriteErrorReportsErrorFourAndMarksThePurge) {
    Stream stream("http://media.tarsek.com/a.mp3", "a");
    QSignalSpy errors(&stream, &Stream::error);
    // The value passed in travels as fileError, while errorCode is 104. The error map has the real
    // URL although getSource() answers "purge" afterwards, so the source is read before the mark
    // replaces it. In the key the mark goes in front, turning "a" into "purgea".
    stream.writeError(3);
    ASSERT_EQ(errors.size(), 1);
    const QVariantMap error = errors.front().front().toMap();
    EXPECT_EQ(error.value("errorCode").toInt(), 104);
    EXPECT_EQ(error.value("fileError").toInt(), 3);
    EXPECT_EQ(error.value("source").toString(), "http://media.tarsek.com/a.mp3");
    EXPECT_EQ(stream.getKey(), "purgea");
    EXPECT_EQ(stream.getSource(), "purge");
}

TEST_F(StreamTest, AShortDownloadIsReportedBeforeTheStreamIsMarked) {
    ToneServer server(false);
    const QString url = QString::fromStdString(server.url("/cut.mp3"));
    Stream stream(url, "cut");
    const HSTREAM handle = BASS_StreamCreateURL(url.toUtf8().constData(), 0, 0, nullptr, nullptr);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(stream.setChannelSyncs(handle), 0);
    stream.setHandle(handle);
    // Half the tone is all that arrives for this URL. Waiting for exactly that count makes
    // handleDownloaded() judge the cut body and not an earlier moment of the transfer.
    ASSERT_TRUE(waitFor([&] {
        return BASS_StreamGetFilePosition(handle, BASS_FILEPOS_DOWNLOAD) == QWORD(ToneServer::toneBytes().size() / 2);
    })) << "waiting for the cut body";
    QString keyWhenReported;
    // A connection to a lambda without a context object runs directly inside the emit, so this
    // records the key as a listener sees it at that moment, before handleDownloaded() adds the
    // mark.
    QObject::connect(&stream, &Stream::downloaded, [&](bool) { keyWhenReported = stream.getKey(); });
    EXPECT_FALSE(stream.handleDownloaded());
    EXPECT_EQ(keyWhenReported, "cut");
    EXPECT_EQ(stream.getKey(), "purgecut");
    EXPECT_EQ(stream.getSource(), "purge");
}

}  // namespace
