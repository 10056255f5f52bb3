// The HLS stream over an HLS stream file that holds a whole 2-second tone as its first segment,
// without a network: the channel the factory makes over the file with the pre-scan off, the
// stream's length and time from the file, its end, its network errors and its rate samples.
#include <gtest/gtest.h>

#include <QFile>

#include "AudioTestSupport.h"
#include "audio/AudioSystem.h"
#include "audio/HLStream.h"
#include "audio/StreamFactoryCache.h"
#include "audio/TransferRateMonitor.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Audio;
using namespace AudioTest;

namespace {

class HLStreamTest : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        ASSERT_TRUE(Init());
        file = std::make_shared<HLStreamFile>();
        QFile tone(fixture(QStringLiteral("tone.aac")));
        ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
        const QByteArray bytes = tone.readAll();
        auto segment = std::make_shared<SegmentBuffer>(0, 0);
        segment->write(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint32_t>(bytes.size()));
        double seconds = 0;
        ASSERT_TRUE(segment->duration(seconds));
        // A one-segment playlist; the file's own request for its first segment finds no engine here.
        MediaPlaylist playlist;
        PlaylistItem item;
        item.m_url = QStringLiteral("https://www.tarsek.com/tone0.ts");
        item.m_duration = seconds;
        playlist.addItem(item);
        file->manifestUpdated(playlist);
        // The whole segment, as when it arrives before any early copy of it.
        file->requestSuccessful(CefString("https://www.tarsek.com/tone0.ts"), segment, UrlRequestStats());
    }
    void TearDown() override {
        stream.reset();
        file.reset();
        AudioFixture::TearDown();
    }
    // The stream the factory makes once the file is ready.
    bool open() {
        int code = 0;
        const HSTREAM handle = StreamFactoryCache::createHLSHandle(file.get(), &code);
        EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_AAC_PRESCAN), 1u);
        if (!handle) return false;
        stream = std::make_unique<HLStream>(file, QStringLiteral("key"));
        QObject::connect(file.get(), &HLStreamFile::error, stream.get(), &HLStream::networkError);
        if (stream->setEndedSync(handle) != 0) return false;
        stream->setHandle(handle);
        file->completeInit();
        return true;
    }

    std::shared_ptr<HLStreamFile> file;
    std::unique_ptr<HLStream> stream;
};

}  // namespace

TEST_F(HLStreamTest, TheChannelIsMadeWithoutThePrescanWhichIsOnAgainAfterSuccessAndFailure) {
    int code = 0;
    EXPECT_EQ(StreamFactoryCache::createHLSHandle(nullptr, &code), 0u);
    EXPECT_NE(code, 0);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_AAC_PRESCAN), 1u);
    ASSERT_TRUE(open());
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_AAC_PRESCAN), 1u);
}

TEST_F(HLStreamTest, PlaysItsFileToTheEndAndAlwaysCountsAsDownloaded) {
    ASSERT_TRUE(open());
    std::vector<bool> ended;
    int buffered = 0;
    QObject::connect(stream.get(), &Stream::ended, [&](bool success) { ended.push_back(success); });
    QObject::connect(stream.get(), &Stream::bufferComplete, [&] { ++buffered; });
    EXPECT_EQ(stream->getFileSize(), 68719476720ull);
    EXPECT_EQ(stream->getBytesDownloaded(), stream->getFileSize());
    EXPECT_NEAR(stream->getDuration(), file->getDuration(), 1e-9);
    ASSERT_TRUE(stream->play());
    ASSERT_TRUE(waitFor([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<bool>{true});
    stream->checkBufferComplete();
    settle(50ms);
    EXPECT_EQ(buffered, 0);
    EXPECT_NEAR(stream->getCurrentTime(), file->getDuration(), 1e-9);
}

TEST_F(HLStreamTest, A403StopsTheChannelAndEveryNetworkErrorGoesOnUnchanged) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(stream->play());
    std::vector<QVariantMap> errors;
    QObject::connect(stream.get(), &Stream::error, [&](const QVariantMap& map) { errors.push_back(map); });
    const QVariantMap notFound{{"httpStatus", 404}, {"errorCode", 106}};
    stream->networkError(notFound);
    EXPECT_EQ(BASS_ChannelIsActive(stream->getHandle()), BASS_ACTIVE_PLAYING);
    const QVariantMap forbidden{{"httpStatus", 403}, {"errorCode", 106}};
    stream->networkError(forbidden);
    EXPECT_EQ(BASS_ChannelIsActive(stream->getHandle()), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(errors, (std::vector<QVariantMap>{notFound, forbidden}));
}

TEST_F(HLStreamTest, EachSegmentAddsItsBandwidthAsOneSampleAndToTheMeanRate) {
    ASSERT_TRUE(open());
    TransferRateMonitor monitor;
    stream->setTransferRateMonitor(&monitor);
    UrlRequestStats::TimePoint now{};
    UrlRequestStats first([&] { return now; });
    first.addBytes(4000);
    now += std::chrono::milliseconds(2000);
    first.markEnd();
    stream->dataReceived(first);
    EXPECT_EQ(monitor.getCurrent(), 2000u);
    UrlRequestStats second([&] { return now; });
    second.addBytes(4000);
    now += std::chrono::milliseconds(1000);
    second.markEnd();
    stream->dataReceived(second);
    EXPECT_EQ(monitor.getCurrent(), 2000u) << "the smaller of the two samples";
    EXPECT_EQ(stream->getTransferRate(), 8000u * 1000 / 3000);
}

TEST_F(HLStreamTest, ASeekIsRefusedWhileTheFileHasNoDuration) {
    auto empty = std::make_shared<HLStreamFile>();
    HLStream bare(empty, QStringLiteral("bare"));
    TestSupport::RecordCatcher records;
    bare.setCurrentTime(1.0);
    EXPECT_EQ(records.events(QStringLiteral("seekWithoutDuration")).size(), 1u);
    EXPECT_TRUE(records.events(QStringLiteral("seekOverrideSet")).empty());
}

// A seek to where playback already is has nothing to do: the page hears no error, and a real seek
// afterwards still lands.
TEST_F(HLStreamTest, ASeekToTheCurrentTimeChangesNothingAndTheNextSeekLands) {
    ASSERT_TRUE(open());
    std::vector<QVariantMap> errors;
    QObject::connect(stream.get(), &Stream::error, [&](const QVariantMap& map) { errors.push_back(map); });
    TestSupport::RecordCatcher records;
    stream->setCurrentTime(stream->getCurrentTime());
    EXPECT_EQ(records.events(QStringLiteral("upToDate")).size(), 1u);
    EXPECT_TRUE(errors.empty()) << errors.size();
    stream->setCurrentTime(1.0);
    EXPECT_TRUE(errors.empty()) << errors.size();
    EXPECT_NEAR(stream->getCurrentTime(), 1.0, 0.05);
}
