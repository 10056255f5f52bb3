// Album-art staging: files written once per album into the artwork cache's staging folder and
// announced to the browser process in messages of 20, sent from an engine thread through the
// process's router (here to a browser that records what it is given).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "LibraryTestSupport.h"
#include "TagFixtures.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/TextConversion.h"
#include "library/AlbumArtProcessor.h"
#include "library/SendProcessMessageTask.h"
#include "platform/cef/cef_task.h"

using namespace Vorlyn;
using namespace std::chrono_literals;
using Media::AlbumArtProcessor;

namespace {

// A browser that records each message sent through it with the engine thread it was sent from.
class RecordingBrowser : public Fixture::FakeBrowser {
public:
    // The thread is noted as part of the record because it can be determined only during the call
    // itself.
    struct Sent {
        CefProcessId target;
        QString name;
        QStringList arguments;
        bool onFileThread;
    };

    RecordingBrowser() : FakeBrowser(1) {}

    // Runs on the thread that sends while the test waits on its own, so the list is shared between
    // threads. CefCurrentlyOn() is asked here, on the sending thread.
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
        Sent sent{target, toQString(message->GetName()), {}, CefCurrentlyOn(TID_FILE)};
        CefRefPtr<CefListValue> arguments = message->GetArgumentList();
        for (size_t i = 0; i < arguments->GetSize(); ++i)
            sent.arguments << toQString(arguments->GetString(static_cast<int>(i)));
        // The record is complete before the lock is taken; only the shared list needs guarding.
        std::lock_guard<std::mutex> lock(m_mutex);
        mSent.push_back(sent);
        mChanged.notify_all();
        return true;
    }

    // The messages once `count` have arrived; fails the test after 5 s without them.
    std::vector<Sent> waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for at least `count`, so callers check the exact number themselves. EXPECT and not
        // ASSERT, since ASSERT cannot be used in a function that returns a value; after a timeout
        // the caller gets what has arrived so far.
        EXPECT_TRUE(mChanged.wait_for(lock, 5s, [&] { return mSent.size() >= count; }))
            << "waited 5 s for " << count << " messages, got " << mSent.size();
        return mSent;
    }

    // What arrived once every task posted to the file thread before now has run.
    std::vector<Sent> settled() {
        // For tests that expect no message, where there is no count to wait for. Tasks on one
        // thread run in the order they were posted, so once the marker has run, the sends posted
        // before it have run too.
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        class Marker : public CefTask {
        public:
            explicit Marker(std::function<void()> run) : mRun(std::move(run)) {}
            void Execute() override { mRun(); }

        private:
            std::function<void()> mRun;
            IMPLEMENT_REFCOUNTING(Marker);
        };
        CefPostTask(TID_FILE, new Marker([&] {
                        // `done` changes under the same mutex the waiter holds while testing it.
                        // The wake-up cannot be lost, and a marker that ran before the wait began
                        // is seen as well.
                        std::lock_guard<std::mutex> lock(mutex);
                        done = true;
                        ran.notify_all();
                    }));
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(ran.wait_for(lock, 5s, [&] { return done; })) << "waited 5 s for the file thread";
        std::lock_guard<std::mutex> sentLock(m_mutex);
        return mSent;
    }

private:
    std::mutex m_mutex;
    std::condition_variable mChanged;
    // Written on the sending thread and read on the test's thread, under m_mutex on both sides;
    // callers get copies.
    std::vector<Sent> mSent;
};

// The map a track's tag yields to the processor. albumArtist is left out, so a test that needs it
// adds it.
QVariantMap artMap(const QString& artist, const QString& album, const QByteArray& picture, const char* type = "jpeg") {
    return {{"artist", artist}, {"album", album}, {"albumArt", picture}, {"albumArtType", type}};
}

class ArtStaging : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary home is a member and so already exists here. The staging path is asked for
        // after the storage has been set up.
        ASSERT_TRUE(Storage::InitStorageLocations());
        staging = Storage::GetArtworkCacheStagingLocation();
        ProcessMessageRouter::instance().setBrowser(browser);
    }
    // The router is one object for the whole process. Left in place, this browser would still
    // receive messages in later tests.
    void TearDown() override { ProcessMessageRouter::instance().clearBrowser(browser); }

    QString staged(const QString& name) const { return staging + "/" + name; }
    QStringList stagedFiles() const { return QDir(staging).entryList(QDir::Files, QDir::Name); }
    // A file that cannot be opened reads as empty, so a missing file fails the comparison with the
    // expected picture.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before the engine threads, so it is created before them and destroyed after them: a
    // task still running at the end finds its folders in place.
    Fixture::TempHome home;
    LibraryTest::EngineThreads engine;
    CefRefPtr<RecordingBrowser> browser = new RecordingBrowser;
    QString staging;
};

TEST_F(ArtStaging, TwentyPathsGoInOneMessageAndTheRestWhenTheProcessorEnds) {
    QStringList written;
    {
        // The inner block sets the moment the processor is destroyed, which is when the remaining
        // paths are sent.
        AlbumArtProcessor processor(TID_FILE);
        // 21 albums are one more than a message holds: paths 1 to 20 fill the first message and
        // the last one is left for the destructor.
        for (int i = 1; i <= 21; ++i) {
            processor.addArtToCache(artMap("Orla Quenby", QStringLiteral("Album %1").arg(i), TagFixtures::jpeg(i)));
            // The file name is the artist and the album in upper case, joined by a hyphen, with
            // the type as extension: "Album 3" becomes "ORLA QUENBY-ALBUM 3.jpeg".
            written << staged(QStringLiteral("ORLA QUENBY-ALBUM %1.jpeg").arg(i));
            // Read right after the call: the file is written before addArtToCache() returns, and
            // just the announcement goes through the other thread.
            EXPECT_EQ(contents(written.last()), TagFixtures::jpeg(i));
        }
        // The processor is still alive here, so this shows that a full message leaves without
        // waiting for the end.
        const auto first = browser->waitFor(1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].arguments, written.mid(0, 20));
    }
    const auto sent = browser->waitFor(2);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& message : sent) {
        EXPECT_EQ(message.name, QStringLiteral("LocalArtStaged_Cache"));
        EXPECT_EQ(message.target, PID_BROWSER);
        EXPECT_TRUE(message.onFileThread) << "sent from the thread the task was posted to";
    }
    // mid(20) is the one path that was left over.
    EXPECT_EQ(sent[1].arguments, written.mid(20));
}

TEST_F(ArtStaging, OneFilePerAlbumUnderItsAlbumArtistElseItsArtist) {
    {
        AlbumArtProcessor processor(TID_FILE);
        QVariantMap withAlbumArtist = artMap("Orla Quenby", "Saltglass Rooms", TagFixtures::png(1), "png");
        // Takes precedence over the artist, so the expected file name starts with KESTREL AVENUE.
        withAlbumArtist["albumArtist"] = "Kestrel Avenue";
        processor.addArtToCache(withAlbumArtist);
        // A second track of the album, with another picture: the first file stays.
        withAlbumArtist["albumArt"] = TagFixtures::png(2);
        processor.addArtToCache(withAlbumArtist);
        QVariantMap emptyAlbumArtist = artMap("Orla Quenby", "Harbour", TagFixtures::jpeg(3));
        // Present but empty counts as absent, and the artist names the file.
        emptyAlbumArtist["albumArtist"] = "";
        processor.addArtToCache(emptyAlbumArtist);
        // An album title of punctuation only normalises to nothing.
        processor.addArtToCache(artMap("Orla Quenby", "?!", TagFixtures::jpeg(4)));
    }
    const auto sent = browser->waitFor(1);
    ASSERT_EQ(sent.size(), 1u);
    // Four calls give three paths, in the order of the calls; the second track of the first album
    // adds none. The "?!" album leaves nothing after the hyphen, hence "ORLA QUENBY-.jpeg".
    EXPECT_EQ(sent[0].arguments, (QStringList{staged("KESTREL AVENUE-SALTGLASS ROOMS.png"), staged("ORLA QUENBY-HARBOUR.jpeg"),
                                              staged("ORLA QUENBY-.jpeg")}));
    // Still the first picture, so the second track did not overwrite the file.
    EXPECT_EQ(contents(staged("KESTREL AVENUE-SALTGLASS ROOMS.png")), TagFixtures::png(1));
}

TEST_F(ArtStaging, MapsWithoutAKeyPictureOrTypeStageNothingAndLogNothing) {
    LibraryTest::RecordCatcher records;
    {
        AlbumArtProcessor processor(TID_FILE);
        // Each map here lacks one thing: a filled artist, a filled album, picture bytes, a type,
        // or the artist key altogether.
        processor.addArtToCache(artMap("", "Saltglass Rooms", TagFixtures::jpeg(1)));
        processor.addArtToCache(artMap("Orla Quenby", "", TagFixtures::jpeg(1)));
        processor.addArtToCache(artMap("Orla Quenby", "Saltglass Rooms", QByteArray()));
        // An MP4 cover of another image format has no type.
        processor.addArtToCache(artMap("Orla Quenby", "Saltglass Rooms", TagFixtures::bmp(1), ""));
        processor.addArtToCache({{"album", "Saltglass Rooms"}, {"albumArt", TagFixtures::jpeg(1)}});
    }
    // Asked after the processor is gone, so a message sent by its destructor would be seen too.
    EXPECT_TRUE(browser->settled().empty());
    EXPECT_TRUE(stagedFiles().isEmpty());
    EXPECT_TRUE(records.of("AlbumArtProcessor").empty());
}

// A tag's picture bytes may be encrypted, cut or of another format than the type says: the cache
// would hold an image no one can show under the album's name, and no later track could stage it.
TEST_F(ArtStaging, OnlyBytesThatDecodeAsTheirClaimedTypeAreStaged) {
    LibraryTest::RecordCatcher records;
    QByteArray encrypted = TagFixtures::jpeg(1);
    // Changes the bytes but not the length. The first byte of a JPEG is FF and becomes FF ^ 5A =
    // A5, so not even the format's marker is left.
    for (int i = 0; i < encrypted.size(); ++i) encrypted[i] = static_cast<char>(encrypted[i] ^ (0x5A + i));
    const QByteArray png = TagFixtures::png(2);
    // The rows fail in different ways. The last one has the correct PNG signature followed by 200
    // filler bytes, so a look at the first bytes alone would let it pass; the picture must really
    // decode.
    const struct {
        const char* album;
        QByteArray bytes;
        const char* type;
    } refused[] = {
        {"Encrypted", encrypted, "jpeg"},
        {"Cut", TagFixtures::jpeg(3).left(40), "jpeg"},
        {"Claimed jpeg", png, "jpeg"},
        {"Claimed png", TagFixtures::jpeg(4), "png"},
        {"A header alone", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'), "png"},
    };
    {
        AlbumArtProcessor processor(TID_FILE);
        for (const auto& r : refused)
            processor.addArtToCache(artMap("Orla Quenby", r.album, r.bytes, r.type));
        // The album's next track with a picture that decodes stages it.
        processor.addArtToCache(artMap("Orla Quenby", "Encrypted", TagFixtures::jpeg(5)));
    }
    // One file from six calls. The refused picture did not occupy the key of "Encrypted", so the
    // album's next track could still stage its own.
    EXPECT_EQ(stagedFiles(), QStringList{"ORLA QUENBY-ENCRYPTED.jpeg"});
    EXPECT_EQ(contents(staged("ORLA QUENBY-ENCRYPTED.jpeg")), TagFixtures::jpeg(5));
    const auto warnings = records.events("artCacheStagingPictureUndecodable");
    // One warning for each refused row and none for the picture that was staged.
    ASSERT_EQ(warnings.size(), std::size(refused));
    // Index 2 is the "Claimed jpeg" row, as the warnings come in the order of the calls. The
    // record holds the claimed type, not the type of the bytes, together with their size.
    EXPECT_EQ(warnings[2].metadata().value("type"), QVariant("jpeg"));
    EXPECT_EQ(warnings[2].metadata().value("size"), QVariant(static_cast<unsigned int>(png.size())));
}

TEST_F(ArtStaging, AFileAlreadyStagedIsNeitherRewrittenNorAnnounced) {
    {
        // Put there before the processor exists, so the processor can learn of the file only from
        // the folder.
        QFile earlier(staged("ORLA QUENBY-SALTGLASS ROOMS.jpeg"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        // Not an image, so a rewrite by either track would show in the contents.
        earlier.write("left by an earlier scan");
    }
    {
        AlbumArtProcessor processor(TID_FILE);
        processor.addArtToCache(artMap("Orla Quenby", "Saltglass Rooms", TagFixtures::jpeg(1)));
        processor.addArtToCache(artMap("Orla Quenby", "Saltglass Rooms", TagFixtures::jpeg(2)));
    }
    // No path waits for the destructor either: a file found in place is not added to the list.
    EXPECT_TRUE(browser->settled().empty());
    EXPECT_EQ(contents(staged("ORLA QUENBY-SALTGLASS ROOMS.jpeg")), QByteArray("left by an earlier scan"));
}

TEST_F(ArtStaging, KeysThatCannotNameAFileAreRefusedAndLogged) {
    LibraryTest::RecordCatcher records;
    // Makes the path equally long wherever the temporary home lies: the folder, a slash, 12
    // characters for "ORLA QUENBY-", the album and 5 for ".jpeg" add up to 300 + 18 = 318.
    const QString longAlbum(300 - staging.size(), QLatin1Char('X'));
    {
        AlbumArtProcessor processor(TID_FILE);
        processor.addArtToCache(artMap("Orla Quenby", longAlbum, TagFixtures::jpeg(1)));
        processor.addArtToCache(artMap("Orla\\Quenby", "Saltglass Rooms", TagFixtures::jpeg(2)));
        // A hexadecimal escape runs as far as there are hex digits; "g" is not one, so this is the
        // control character 1 followed by "glass".
        processor.addArtToCache(artMap("Orla Quenby", QStringLiteral("Salt\x01glass"), TagFixtures::jpeg(3)));
    }
    EXPECT_TRUE(browser->settled().empty());
    EXPECT_TRUE(stagedFiles().isEmpty());

    const auto tooLong = records.events("artCacheStagingFilePathTooLong");
    // Just the long album is reported under this event, at Info level; the other two keys come up
    // as errors below.
    ASSERT_EQ(tooLong.size(), 1u);
    EXPECT_EQ(tooLong[0].level(), Logging::Info);
    const QString path = staged("ORLA QUENBY-" + longAlbum + ".jpeg");
    // The size in the record is that of the full path, folder and extension included, whereas the
    // text checked next names the bare key.
    EXPECT_EQ(tooLong[0].metadata().value("size"), QVariant::fromValue(static_cast<unsigned int>(path.size())));
    EXPECT_TRUE(records.texts("AlbumArtProcessor")
                    .contains("Failed to write image to disk for key ORLA QUENBY-" + longAlbum +
                              " because the path length would be too long."));

    const auto refused = records.events("caughtStandardExceptionWritingArtToCache");
    // One for the backslash and one for the control character. The wording of the exception is
    // left open; it just has to be there.
    ASSERT_EQ(refused.size(), 2u);
    for (const auto& record : refused) {
        EXPECT_EQ(record.level(), Logging::Error);
        EXPECT_FALSE(record.metadata().value("exception").toString().isEmpty());
    }
}

TEST_F(ArtStaging, AFolderThatCannotTakeTheFileIsLoggedWithTheSystemsMessage) {
    LibraryTest::RecordCatcher records;
    // SetUp() has just created this folder; with it gone, the file cannot be opened for writing.
    ASSERT_TRUE(QDir(staging).removeRecursively());
    {
        AlbumArtProcessor processor(TID_FILE);
        processor.addArtToCache(artMap("Orla Quenby", "Saltglass Rooms", TagFixtures::jpeg(1)));
    }
    EXPECT_TRUE(browser->settled().empty());
    const auto refused = records.events("caughtStandardExceptionWritingArtToCache");
    ASSERT_EQ(refused.size(), 1u);
    // The system's own text for ENOENT, passed on unchanged.
    EXPECT_EQ(refused[0].metadata().value("exception"), QVariant("No such file or directory"));
}

// A write cut short (the disk is full) leaves no broken file and announces nothing, so that a
// later track of the album stages its picture.
TEST_F(ArtStaging, AShortWriteRemovesThePartialFileAndALaterTrackStagesTheAlbum) {
    LibraryTest::RecordCatcher records;
    const QByteArray picture = TagFixtures::jpeg(1);
    const QString path = staged("ORLA QUENBY-SALTGLASS ROOMS.jpeg");
    {
        // One processor lives through both attempts, so a key remembered from the failed write
        // would block the second.
        AlbumArtProcessor processor(TID_FILE);
        {
            // Half the picture's size lets the write start and then fail. The inner block lifts
            // the limit before the next attempt.
            LibraryTest::FileSizeLimit limit(picture.size() / 2);
            processor.addArtToCache(artMap("Orla Quenby", "Saltglass Rooms", picture));
        }
        // A partial file left here would count as already staged and keep the next track from
        // writing its picture.
        EXPECT_FALSE(QFileInfo::exists(path));
        const auto failed = records.events("artCacheStagingFileWriteFailed");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].level(), Logging::Error);
        EXPECT_TRUE(records.texts("AlbumArtProcessor").contains("Failed to write image to disk for key " + path));
        EXPECT_TRUE(browser->settled().empty());

        processor.addArtToCache(artMap("Orla Quenby", "Saltglass Rooms", picture));
        EXPECT_EQ(contents(path), picture);
    }
    const auto sent = browser->waitFor(1);
    ASSERT_EQ(sent.size(), 1u);
    // Exactly one path, although the album was tried twice: the failed attempt left nothing in the
    // list that the destructor sends. The check while the processor was alive could not show this,
    // as fewer than 20 paths wait there.
    EXPECT_EQ(sent[0].arguments, QStringList{path});
}

// --- the task that sends a message from an engine thread ---

TEST(SendProcessMessageTask, SendsToTheProcessItNamesAndLogsWhatCouldNotLeave) {
    // No engine threads are needed in this test, because Execute() is called directly and sends on
    // the test's own thread.
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(7);
    ProcessMessageRouter::instance().setBrowser(browser);
    for (const CefProcessId process : {PID_BROWSER, PID_RENDERER}) {
        // Both passes use the same browser, so without this the size check in the second would
        // also count the first message.
        browser->sent.clear();
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("LocalArtStaged_Cache");
        message->GetArgumentList()->SetString(0, "/staging/ORLA QUENBY-HARBOUR.jpeg");
        // The reference pointer owns the task for this one statement and releases it afterwards.
        CefRefPtr<SendProcessMessageTask>(new SendProcessMessageTask(message, process))->Execute();
        ASSERT_EQ(browser->sent.size(), 1u) << process;
        EXPECT_EQ(browser->sent[0].first, process);
        EXPECT_EQ(toQString(browser->sent[0].second->GetArgumentList()->GetString(0)),
                  QStringLiteral("/staging/ORLA QUENBY-HARBOUR.jpeg"));
    }
    browser->sent.clear();
    // A task without a message sends nothing and returns normally.
    CefRefPtr<SendProcessMessageTask>(new SendProcessMessageTask(nullptr, PID_BROWSER))->Execute();
    EXPECT_TRUE(browser->sent.empty());
    // From here the router has no browser, so the next task's message cannot leave the process.
    ProcessMessageRouter::instance().clearBrowser(browser);

    LibraryTest::RecordCatcher records;
    CefRefPtr<SendProcessMessageTask>(new SendProcessMessageTask(CefProcessMessage::Create("LocalArtStaged_Cache"), PID_BROWSER))
        ->Execute();
    const auto lost = records.events("processMessageNotSent");
    ASSERT_EQ(lost.size(), 1u);
    // The record names the lost message, so the log shows what did not arrive.
    EXPECT_EQ(lost[0].metadata().value("messageName"), QVariant("LocalArtStaged_Cache"));
}

}  // namespace
