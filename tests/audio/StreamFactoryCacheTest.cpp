// The stream factory and its caches: how a request is answered, the memory cache's recency and
// limit, purges and clears, the file cache and its index across a restart, shutdown, and the
// purges and failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <memory>
#include <vector>

#include "AudioTestSupport.h"
#include "LoopbackServers.h"
#include "audio/AudioErrors.h"
#include "audio/AudioSystem.h"
#include "audio/Stream.h"
#include "audio/StreamFactoryCache.h"
#include "bass/BassControl.h"
#include "support/RecordCatcher.h"

namespace {

using namespace Vorlyn::Audio;
using AudioTest::AudioFixture;
using AudioTest::fixture;
using AudioTest::settle;
using AudioTest::waitFor;
using TestSupport::RecordCatcher;
using Origin = StreamFactoryCache::Origin;

// One signal from a factory, with `ready` telling which of the two it was. The stream is a
// QPointer, which turns null when the stream is destroyed. The tests rely on this to see what the
// factory has evicted or purged, because an Answer does not keep its stream alive.
struct Answer {
    bool ready = false;
    QString source;
    QString key;
    QPointer<Stream> stream;
    Origin origin = Origin::Loaded;
    int code = 0;
    uint httpStatus = 0;
};

// Gives each test a factory over the fixture's cache folder. The signals of the factories made by
// makeFactory() are collected in `answers`, in the order they arrive, and request() waits for that
// list to grow.
class FactoryTest : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        ASSERT_TRUE(Init());
        factory = makeFactory();
    }
    void TearDown() override {
        // The streams' connections go before the server, which would wait for them.
        factory.reset();
        mServer.reset();
        AudioFixture::TearDown();
    }

    // The server is started by the first test line that asks for it, so tests that open only local
    // files run without one.
    ToneServer& toneServer() {
        if (!mServer) mServer = std::make_unique<ToneServer>(false);
        return *mServer;
    }

    // Makes a factory with its signals connected. With `init` false the factory has not read the
    // index yet, so it does not know the files already on disk. An empty `folder` means the
    // fixture's cache folder, so a factory without any folder has to be built by hand.
    std::unique_ptr<StreamFactoryCache> makeFactory(bool init = true, QString folder = QString()) {
        auto made = std::make_unique<StreamFactoryCache>(folder.isEmpty() ? cacheFolder() : folder, nullptr);
        QObject::connect(made.get(), &StreamFactoryCache::streamReady,
                         [this](const QString& source, const QString& key, Stream* stream, Origin origin) {
                             // The answer is recorded first and the hook runs next, still inside
                             // the signal. A hook that locks the stream therefore does so before
                             // the factory goes on to a purge it had put off.
                             answers.push_back({true, source, key, stream, origin, 0, 0});
                             if (onReady) onReady(stream);
                         });
        QObject::connect(made.get(), &StreamFactoryCache::streamRequestError,
                         [this](const QString& source, const QString& key, int code, uint http, Origin origin) {
                             answers.push_back({false, source, key, nullptr, origin, code, http});
                         });
        if (init) made->init();
        return made;
    }

    // Asks and waits for the request's answer (the last answer after it).
    Answer request(const QString& source, const QString& key) {
        // The count is taken before asking, so an answer that arrives inside requestStream()
        // itself is not missed.
        const size_t before = answers.size();
        factory->requestStream(source, key);
        EXPECT_TRUE(waitFor([&] { return answers.size() > before; })) << "waiting for the answer to " << key.toStdString();
        // The failed expectation above does not stop the function. After a timeout the result may
        // be an earlier request's answer, or an empty one.
        return answers.empty() ? Answer() : answers.back();
    }

    // Waits until the download of the key has been handled (entered the file cache or not).
    static bool waitForDownloadEnd(RecordCatcher& records, size_t count = 1) {
        // Successes and failures both count, from the moment the catcher was made. The catcher
        // must exist before the download starts, and a second download with the same catcher is
        // waited for with a count of 2.
        return waitFor([&] {
            return records.events("downloadFinishedSuccess").size() + records.events("downloadFinishedFailure").size() >= count;
        });
    }

    static QString local(const char* name) { return fixture(QString::fromLatin1(name)); }

    std::unique_ptr<StreamFactoryCache> factory;
    std::vector<Answer> answers;
    // Called with each stream that becomes ready, if set. Tests use it to lock the stream as part
    // of the answer.
    std::function<void(Stream*)> onReady;

private:
    std::unique_ptr<ToneServer> mServer;
};

// "http" by its case-sensitive prefix; the HLS schemes as schemes are read, in any letter case,
// as the stream file reads them.
TEST_F(FactoryTest, SourcesAreClassifiedByTheirPrefix) {
    const struct {
        const char* source;
        Origin origin;
    } cases[] = {
        {"http://media.tarsek.com/a.mp3", Origin::Net}, {"https://media.tarsek.com/a.mp3", Origin::Net},
        {"httpfoo", Origin::Net},  // only the prefix is looked at
        {"HTTP://media.tarsek.com/a.mp3", Origin::File}, {"fenx://manifest/1", Origin::HLS},
        {"tavik://media.tarsek.com/list", Origin::HLS}, {"TAVIK://media.tarsek.com/list", Origin::HLS},
        {"Fenx://manifest/1", Origin::HLS}, {"/music/tavik:a.mp3", Origin::File},
        {"/music/a.mp3", Origin::File}, {"", Origin::File},
    };
    for (const auto& c : cases) EXPECT_EQ(StreamFactoryCache::originForSource(c.source), c.origin) << c.source;
}

TEST_F(FactoryTest, ALocalFileOpensOnceAndIsThenAnsweredFromMemory) {
    RecordCatcher records;
    const Answer first = request(local("tone.mp3"), "tone");
    ASSERT_TRUE(first.ready);
    EXPECT_EQ(first.origin, Origin::File);
    EXPECT_EQ(first.key, "tone");
    ASSERT_TRUE(first.stream);
    EXPECT_NE(first.stream->getHandle(), 0u);

    const Answer again = request(local("tone.mp3"), "tone");
    EXPECT_EQ(again.origin, Origin::CacheMem);
    // The answer is the same object and not a second opening of the file.
    EXPECT_EQ(again.stream, first.stream);
    EXPECT_EQ(records.events("memCacheHit").size(), 1u);
    // Keys and sources are written in clear only below INFO.
    for (const auto& record : records.of("AudioStreamFactoryCache")) {
        if (record.level() >= 2) {
            EXPECT_FALSE(record.format().contains(local("tone.mp3")));
        }
    }
}

TEST_F(FactoryTest, AnEmptyKeyIsTheSource) {
    const Answer answer = request(local("tone.mp3"), "");
    ASSERT_TRUE(answer.ready);
    // The source stands in for the missing key everywhere: in the answer, in the stream and in the
    // cache lookup.
    EXPECT_EQ(answer.key, local("tone.mp3"));
    EXPECT_EQ(answer.stream->getKey(), local("tone.mp3"));
    EXPECT_TRUE(factory->isCached(local("tone.mp3")));
}

TEST_F(FactoryTest, RequestsForAKeyBeingOpenedJoinTheFirst) {
    factory->requestStream(local("tone.mp3"), "k");
    factory->requestStream(local("tone.wav"), "k");  // another source, same key: joins
    ASSERT_TRUE(waitFor([&] { return !answers.empty(); })) << "waiting for the creation";
    // The first answer alone does not rule out a second one, so pending work gets time to deliver
    // it before the count is checked.
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front().source, local("tone.mp3"));
    EXPECT_EQ(answers.front().stream->getSource(), local("tone.mp3"));
}

TEST_F(FactoryTest, TheLockedStreamAnswersItsKey) {
    const Answer answer = request(local("tone.mp3"), "tone");
    // Locking takes the stream out of the memory cache and holds it apart. A request for its key
    // has to look at the locked stream too, or the file would be opened a second time.
    factory->lockStream(answer.stream);
    EXPECT_FALSE(factory->streamInMemCache("tone", nullptr));  // held by the lock, not the cache
    RecordCatcher records;
    const Answer again = request(local("tone.mp3"), "tone");
    EXPECT_EQ(again.origin, Origin::CacheMem);
    EXPECT_EQ(again.stream, answer.stream);
    EXPECT_EQ(records.events("lockedStreamRequested").size(), 1u);
}

TEST_F(FactoryTest, OpenFailuresAnswerTheCodeAndLeaveNothing) {
    const struct {
        const char* what;
        QString source;
        int code;
        Origin origin;
    } cases[] = {
        {"missing file", "/nonexistent/tarsek/a.mp3", kError_NoSuchFile, Origin::File},
        {"upper-case HTTP is a file name", "HTTP://127.0.0.1:1/a.mp3", kError_NoSuchFile, Origin::File},
        {"not audio", local("notaudio.mp3"), BASS_ERROR_FILEFORM, Origin::File},
        // The HLS file starts only on the renderer thread; its refusal still answers the request.
        {"HLS off the renderer thread", "fenx://manifest/1", kError_LogicError, Origin::HLS},
    };
    for (const auto& c : cases) {
        // The description doubles as the key, so each case has a key of its own and cannot be
        // answered from an earlier one.
        const Answer answer = request(c.source, c.what);
        EXPECT_FALSE(answer.ready) << c.what;
        EXPECT_EQ(answer.code, c.code) << c.what;
        EXPECT_EQ(answer.origin, c.origin) << c.what;
        EXPECT_EQ(answer.source, c.source) << c.what;
        EXPECT_FALSE(factory->isCached(c.what)) << c.what;
    }
}

TEST_F(FactoryTest, SyncFailuresFailTheOpen) {
    // Setting the stall sync now fails with BASS_ERROR_HANDLE. The file itself can be opened, yet
    // the request must answer with that code instead of a stream that lacks one of its syncs.
    bass::control::failSync(BASS_SYNC_STALL, BASS_ERROR_HANDLE);
    const Answer answer = request(local("tone.mp3"), "tone");
    EXPECT_FALSE(answer.ready);
    EXPECT_EQ(answer.code, BASS_ERROR_HANDLE);
    EXPECT_EQ(answer.origin, Origin::File);
}

TEST_F(FactoryTest, TheMemoryCacheKeepsTheMostRecentlyUsedUpToItsLimit) {
    const Answer a = request(local("tone.mp3"), "a");
    const Answer b = request(local("tone.wav"), "b");
    // The cache holds two streams here. Asking for a again puts it ahead of b, so when c arrives
    // as the third it is b that goes, although b was opened after a.
    request(local("tone.mp3"), "a");  // a becomes the most recently used
    const Answer c = request(local("tone.ogg"), "c");
    EXPECT_TRUE(a.stream);
    EXPECT_FALSE(b.stream) << "the least recently used stream is destroyed";
    EXPECT_TRUE(c.stream);

    // With c locked, only a is left in the cache. Opening d brings it to two, which is within the
    // limit, so nothing is evicted.
    factory->lockStream(c.stream);  // the locked stream does not count
    const Answer d = request(local("tone.flac"), "d");
    EXPECT_TRUE(a.stream);
    EXPECT_TRUE(c.stream);
    EXPECT_TRUE(d.stream);
}

TEST_F(FactoryTest, TheMemoryCacheLimitIsNeverBelowTwo) {
    // Sizes below two, including zero and negative ones, are raised to 2 and not rejected.
    for (int size : {1, 0, -3}) {
        factory->setMemCacheSize(size);
        EXPECT_EQ(factory->memCacheSize(), 2) << size;
    }
    factory->setMemCacheSize(5);
    std::vector<QPointer<Stream>> streams;
    const char* files[] = {"tone.mp3", "tone.wav", "tone.ogg", "tone.flac", "tone.aiff"};
    // The file name serves as the key, so the five streams are five entries, used in the order of
    // the list.
    for (const char* file : files) streams.push_back(request(local(file), file).stream);
    for (const auto& stream : streams) EXPECT_TRUE(stream);
    factory->setMemCacheSize(2);  // the three least recently used go at once
    EXPECT_FALSE(streams[0]);
    EXPECT_FALSE(streams[1]);
    EXPECT_FALSE(streams[2]);
    EXPECT_TRUE(streams[3]);
    EXPECT_TRUE(streams[4]);
}

TEST_F(FactoryTest, ClearingTheMemoryLeavesTheLockedStream) {
    const Answer a = request(local("tone.mp3"), "a");
    const Answer b = request(local("tone.wav"), "b");
    factory->lockStream(a.stream);
    factory->clearMem();
    EXPECT_TRUE(a.stream);
    EXPECT_FALSE(b.stream);
    // The return value tells whether something was purged, so it is false for a stream that the
    // lock protects.
    EXPECT_FALSE(factory->purgeMem("a"));  // the locked stream keeps playing
    EXPECT_TRUE(a.stream);
    // The lock counts as cached, which is why a is still found after the memory was cleared while
    // b is not.
    EXPECT_TRUE(factory->isCached("a"));
    EXPECT_EQ(factory->getCachedSrc("a"), "a");
    EXPECT_EQ(factory->getCachedSrc("b"), "");
}

TEST_F(FactoryTest, ADownloadIsSharedWhileItRunsThenCachedOnDiskAcrossARestart) {
    ToneServer& server = toneServer();
    const QString url = QString::fromStdString(server.url("/slow.mp3"));
    RecordCatcher records;
    // The server holds back the rest of this file until releaseSlow(), so the stream is ready
    // while its download is still running.
    const Answer first = request(url, "slow");
    ASSERT_TRUE(first.ready);
    EXPECT_EQ(first.origin, Origin::Net);
    // The file is made when the download starts, so it is on disk before the download is complete.
    EXPECT_EQ(cacheFiles().size(), 1);

    // The running download is shared through its stream. A second request opens no second
    // connection and makes no second file.
    const Answer joined = request(url, "slow");
    EXPECT_EQ(joined.origin, Origin::CacheMem);
    EXPECT_EQ(joined.stream, first.stream);
    EXPECT_TRUE(factory->isCached("slow"));

    server.releaseSlow();
    ASSERT_TRUE(waitForDownloadEnd(records)) << "waiting for the download's end";
    ASSERT_EQ(records.events("downloadFinishedSuccess").size(), 1u);
    EXPECT_TRUE(factory->streamInMemCache("slow", nullptr));
    const QStringList files = cacheFiles();
    ASSERT_EQ(files.size(), 1);
    // The index is read from disk through a separate QSettings object, which shows that the entry
    // was written when the download ended and not only at shutdown.
    QSettings index(factory->indexPath(), QSettings::IniFormat);
    EXPECT_EQ(index.beginReadArray("files"), 1);
    index.setArrayIndex(0);
    EXPECT_EQ(index.value("key").toString(), "slow");
    EXPECT_TRUE(index.value("path").toString().endsWith(files.front()));
    index.endArray();

    // The old factory is gone before the new one is made, so the new one can know the key only
    // from the index on disk.
    factory.reset();
    factory = makeFactory();
    const Answer restarted = request(url, "slow");
    ASSERT_TRUE(restarted.ready);
    EXPECT_EQ(restarted.origin, Origin::CacheFile);
    EXPECT_EQ(restarted.source, url);  // the stream keeps the requested source
    EXPECT_EQ(restarted.stream->getSource(), url);
}

TEST_F(FactoryTest, AVanishedCachedFileFailsOnceAndIsDownloadedAgain) {
    ToneServer& server = toneServer();
    const QString url = QString::fromStdString(server.url("/tone.mp3"));
    RecordCatcher records;
    ASSERT_TRUE(request(url, "tone").ready);
    ASSERT_TRUE(waitForDownloadEnd(records)) << "waiting for the download's end";
    factory.reset();
    // The files are removed while no factory exists, so the index still lists a file that is no
    // longer there.
    for (const QString& file : cacheFiles()) QFile::remove(cacheFolder() + "/" + file);

    factory = makeFactory();
    const Answer failed = request(url, "tone");
    EXPECT_FALSE(failed.ready);
    EXPECT_EQ(failed.code, kError_NoSuchFile);
    EXPECT_EQ(failed.origin, Origin::CacheFile);
    // The failed open also drops the stale entry. Without that each later request would fail the
    // same way, and the next one could not go to the network.
    EXPECT_FALSE(factory->isCached("tone"));
    const Answer again = request(url, "tone");
    ASSERT_TRUE(again.ready);
    EXPECT_EQ(again.origin, Origin::Net);
}

TEST_F(FactoryTest, PurgesAndClearsOfTheFileCache) {
    ToneServer& server = toneServer();
    RecordCatcher records;
    ASSERT_TRUE(request(QString::fromStdString(server.url("/tone.mp3")), "tone").ready);
    ASSERT_TRUE(waitForDownloadEnd(records)) << "waiting for the download's end";
    factory->clearMem();
    EXPECT_EQ(factory->getCachedSrc("tone"), "tone");  // the file cache alone
    // The key is in the file cache alone by now, so purging the memory finds nothing and leaves
    // the file in place.
    EXPECT_FALSE(factory->purgeMem("tone"));
    EXPECT_EQ(cacheFiles().size(), 1);
    EXPECT_TRUE(factory->purgeAll("tone"));
    EXPECT_TRUE(cacheFiles().isEmpty());
    // The first purge removed the last copy, so a repeated one has nothing to do and says so.
    EXPECT_FALSE(factory->purgeAll("tone"));
    EXPECT_FALSE(factory->purgeFile("tone"));

    ASSERT_TRUE(request(QString::fromStdString(server.url("/tone.mp3")), "again").ready);
    // The catcher still holds the first download's record, so the second download is over when the
    // count reaches 2.
    ASSERT_TRUE(waitForDownloadEnd(records, 2)) << "waiting for the second download's end";
    factory->clearAll();
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_FALSE(factory->isCached("again"));
}

TEST_F(FactoryTest, AShortDownloadThatArrivedWholeIsCached) {
    ToneServer& server = toneServer();
    RecordCatcher records;
    ASSERT_TRUE(request(QString::fromStdString(server.url("/short.mp3")), "short").ready);
    ASSERT_TRUE(waitForDownloadEnd(records)) << "waiting for the download's end";
    EXPECT_EQ(records.events("downloadFinishedSuccess").size(), 1u);
    ASSERT_EQ(cacheFiles().size(), 1);
    // The bound makes sure that the file under test really is a short one.
    EXPECT_LT(QFileInfo(cacheFolder() + "/" + cacheFiles().front()).size(), 8192);
}

TEST_F(FactoryTest, AFileCacheOfZeroBytesKeepsNoDownload) {
    ToneServer& server = toneServer();
    factory->setFileCacheSize(0);
    EXPECT_EQ(factory->fileCacheSize(), 0u);
    RecordCatcher records;
    ASSERT_TRUE(request(QString::fromStdString(server.url("/tone.mp3")), "tone").ready);
    ASSERT_TRUE(waitForDownloadEnd(records)) << "waiting for the download's end";
    EXPECT_TRUE(cacheFiles().isEmpty());
    // The size limit concerns the files only. The stream stays in memory and can still be played
    // from there.
    EXPECT_TRUE(factory->streamInMemCache("tone", nullptr));
}

TEST_F(FactoryTest, ACacheFileThatCannotBeMadeStillPlaysFromTheNetwork) {
    ToneServer& server = toneServer();
    // A cache folder that is gone (and not made again before the next start).
    factory = makeFactory(false, cacheFolder() + "/gone");
    RecordCatcher records;
    const Answer answer = request(QString::fromStdString(server.url("/tone.mp3")), "tone");
    ASSERT_TRUE(answer.ready);
    EXPECT_EQ(answer.origin, Origin::Net);
    // The failure is recorded once and costs only the file cache entry. The request is still
    // answered with a playing stream.
    EXPECT_EQ(records.events("tempFileCreateFailed").size(), 1u);
    EXPECT_TRUE(factory->streamInMemCache("tone", nullptr));
    settle();
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(FactoryTest, WithoutACacheFolderTracksAreOnlyStreamed) {
    ToneServer& server = toneServer();
    RecordCatcher records;
    // This factory is built directly because makeFactory() would replace the empty folder with the
    // fixture's. Only streamReady is connected, so a failed request would show up here as a
    // timeout.
    factory = std::make_unique<StreamFactoryCache>(QString(), nullptr);
    QObject::connect(factory.get(), &StreamFactoryCache::streamReady,
                     [this](const QString& source, const QString& key, Stream* stream, Origin origin) {
                         answers.push_back({true, source, key, stream, origin, 0, 0});
                     });
    EXPECT_TRUE(factory->init());
    EXPECT_EQ(records.events("noStreamingCacheFolder").size(), 1u);
    const Answer answer = request(QString::fromStdString(server.url("/tone.mp3")), "tone");
    ASSERT_TRUE(answer.ready);
    EXPECT_TRUE(factory->streamInMemCache("tone", nullptr));  // opened without a download entry
    // Changing the size is a moment when a factory with a folder may write its index. With an
    // empty folder name the path would come out as "/cache.ini", so the root and the current
    // directory are both checked for a stray file.
    factory->setFileCacheSize(1000);
    settle();
    EXPECT_FALSE(QFile::exists("/cache.ini"));
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/cache.ini"));
}

TEST_F(FactoryTest, AFailedHttpOpenReportsTheStatusAndRemovesItsFile) {
    ToneServer& server = toneServer();
    const Answer answer = request(QString::fromStdString(server.url("/missing")), "missing");
    EXPECT_FALSE(answer.ready);
    EXPECT_EQ(answer.code, BASS_ERROR_FILEOPEN);
    // The code says only that the open failed. The HTTP status is passed on beside it, which lets
    // the caller tell a missing track from other failures.
    EXPECT_EQ(answer.httpStatus, 404u);
    EXPECT_EQ(answer.origin, Origin::Net);
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(FactoryTest, AFailedDownloadEndSyncFailsTheOpenInsteadOfHangingForEver) {
    ToneServer& server = toneServer();
    // Without the download sync the factory would never hear that the download had ended, so the
    // open has to fail at once and take its file with it.
    bass::control::failSync(BASS_SYNC_DOWNLOAD, BASS_ERROR_HANDLE);
    const Answer answer = request(QString::fromStdString(server.url("/tone.mp3")), "tone");
    EXPECT_FALSE(answer.ready);
    EXPECT_EQ(answer.code, BASS_ERROR_HANDLE);
    EXPECT_EQ(answer.origin, Origin::Net);
    EXPECT_FALSE(factory->isCached("tone"));
    EXPECT_TRUE(cacheFiles().isEmpty());
    // An error of 0 switches the forced failure off again. The same key can then be requested
    // anew, which it could not if the failed open were still counted as running.
    bass::control::failSync(BASS_SYNC_DOWNLOAD, 0);
    EXPECT_TRUE(request(QString::fromStdString(server.url("/tone.mp3")), "tone").ready);  // nothing was left
}

TEST_F(FactoryTest, APurgeNeverDestroysTheLockedDownload) {
    ToneServer& server = toneServer();
    RecordCatcher records;
    const Answer answer = request(QString::fromStdString(server.url("/slow.mp3")), "slow");
    ASSERT_TRUE(answer.ready);
    factory->lockStream(answer.stream);
    // The purge reports true although the stream survives it. The result must not be read as proof
    // that the stream is gone.
    EXPECT_TRUE(factory->purgeAll("slow"));
    EXPECT_TRUE(answer.stream) << "the player still plays it";
    EXPECT_EQ(records.events("purgeSkipsLockedStream").size(), 1u);
    server.releaseSlow();
    ASSERT_TRUE(waitForDownloadEnd(records)) << "waiting for the download's end";
    // The download runs on after the purge and ends as a success, since the locked stream it
    // belongs to was left alone.
    EXPECT_EQ(records.events("downloadFinishedSuccess").size(), 1u);
    EXPECT_TRUE(answer.stream);
}

TEST_F(FactoryTest, APurgeDuringTheOpenWaitsForTheAnswer) {
    ToneServer& server = toneServer();
    const QString url = QString::fromStdString(server.url("/slow.mp3"));
    {
        RecordCatcher records;
        factory->requestStream(url, "free");
        // The result is false because nothing can be purged yet, but the wish is remembered and
        // carried out once the request has been answered.
        EXPECT_FALSE(factory->purgeMem("free"));  // the open is still being handled
        ASSERT_TRUE(waitFor([&] { return !answers.empty(); })) << "waiting for the answer";
        EXPECT_TRUE(answers.back().ready);
        // The caller is told that the stream is ready and loses it right after the signal, so a
        // receiver that wants to keep a stream must lock it inside the signal.
        EXPECT_FALSE(answers.back().stream) << "purged once answered";
        EXPECT_EQ(records.events("deferredPurge").size(), 1u);
        EXPECT_FALSE(factory->isCached("free"));
    }
    {
        // The hook locks the stream while the answer is being delivered, so the put-off purge that
        // follows finds it locked and skips it.
        onReady = [this](Stream* stream) { factory->lockStream(stream); };  // as the player does
        factory->requestStream(url, "locked");
        factory->purgeAll("locked");
        // The answer from the first block is still in the list, so the second request's answer
        // makes it two.
        ASSERT_TRUE(waitFor([&] { return answers.size() == 2; })) << "waiting for the answer";
        EXPECT_TRUE(answers.back().stream) << "the locked stream is skipped";
    }
    EXPECT_TRUE(cacheFiles().size() == 1) << "only the locked download's file";
}

TEST_F(FactoryTest, AStreamTheMemoryCacheRefusesOnUnlockIsDestroyed) {
    // Two downloads of one key that each fail while they play both become "purge" keys.
    ToneServer& server = toneServer();
    const QString url = QString::fromStdString(server.url("/cut.mp3"));
    onReady = [this](Stream* stream) { factory->lockStream(stream); };
    RecordCatcher records;
    const Answer first = request(url, "cut");
    ASSERT_TRUE(waitForDownloadEnd(records, 1)) << "waiting for the first download's end";
    // A download that fails while its stream is locked keeps the stream playing but renames its
    // key from "cut" to "purgecut". The next request for "cut" then finds nothing and downloads
    // again.
    ASSERT_EQ(first.stream->getKey(), "purgecut");
    // Locking the second stream releases the first, which enters the memory cache as "purgecut".
    // The second then fails in its turn and gets the same key.
    const Answer second = request(url, "cut");  // unlocks the first into the memory cache
    ASSERT_NE(second.stream, first.stream);
    ASSERT_TRUE(waitForDownloadEnd(records, 2)) << "waiting for the second download's end";
    ASSERT_EQ(second.stream->getKey(), "purgecut");
    // Locking the third stream releases the second, whose key "purgecut" is already taken in the
    // memory cache by the first. The cache refuses it, and since nothing else owns it any more it
    // must be destroyed there and then.
    const Answer third = request(url, "cut");  // unlocks the second: refused
    EXPECT_EQ(records.events("doubledAddToMemCache").size(), 1u);
    EXPECT_FALSE(second.stream) << "a refused stream has no owner left";
    EXPECT_TRUE(first.stream);
    EXPECT_TRUE(third.stream);
    // One file is allowed for, because the third download may still be running.
    EXPECT_LE(cacheFiles().size(), 1) << "no partial file stays";
}

TEST_F(FactoryTest, AFinishedFileTheCacheDoesNotTakeIsDeleted) {
    ToneServer& server = toneServer();
    const QString url = QString::fromStdString(server.url("/slow.mp3"));
    RecordCatcher records;
    ASSERT_TRUE(request(QString::fromStdString(server.url("/tone.mp3")), "k").ready);
    ASSERT_TRUE(waitForDownloadEnd(records)) << "waiting for the first download's end";
    const QStringList kept = cacheFiles();
    ASSERT_EQ(kept.size(), 1);

    // A second factory downloads the key again, and meanwhile reads the index that holds it.
    auto other = makeFactory(false);
    // After the swap `factory` is the one that has not read the index, so request() goes through
    // it and the key it does not know is downloaded again. The first factory lives on in `other`.
    std::swap(factory, other);
    ASSERT_TRUE(request(url, "k").ready);
    // Reading the index now gives the factory an entry for "k" while its own download of "k" is
    // still running. When that download ends the key is taken, so the new file is deleted and the
    // indexed one stays.
    factory->init();
    server.releaseSlow();
    ASSERT_TRUE(waitForDownloadEnd(records, 2)) << "waiting for the second download's end";
    EXPECT_EQ(records.events("downloadNotCached").size(), 1u);
    EXPECT_EQ(cacheFiles(), kept);
}

TEST_F(FactoryTest, ShutdownWaitsForARunningOpenAndAnswersNothing) {
    RawServer silent("");
    // shutdown() waits for the running open, and that open ends only when BASS gives up on the
    // server. One second for connecting and one for reading keep the test short.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1000);
    BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 1000);
    const QString url = QStringLiteral("http://127.0.0.1:%1/silent.mp3").arg(silent.port());
    RecordCatcher records;
    factory->requestStream(url, "silent");
    EXPECT_FALSE(factory->isCached("silent"));  // a running open does not count
    // The open is still running at this point, so the call blocks until it has ended, which the
    // "blockingOnPendingCreate" record confirms.
    factory->shutdown();
    EXPECT_EQ(records.events("blockingOnPendingCreate").size(), 1u);
    // An answer queued during the shutdown would be delivered now, so the empty list shows that
    // none was sent. The file begun for the download must be gone as well.
    settle();
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(cacheFiles().isEmpty());
}

}  // namespace
