// The uploader against the stand-in: the file-type check over the test build's files, the checks
// that end an upload before any request (a sparse 4 GiB file among them), a whole upload to the
// slot the stand-in hands out, unusable slots and their retries, transfers retried with a new slot
// each, createTrack retried (also after its answer was lost, which makes no second track), the
// progress throttle with an injected clock, refusals, and cancels in each phase.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CloudServiceFixture.h"

using namespace Vorlyn;
using namespace Vorlyn::Wendax;

namespace {

using CloudTest::CloudService;
using CloudTest::UploadOutcomes;

std::string slotAnswer(const std::string& headers, const std::string& key = "sk-scripted") {
    return R"(200:{"uploadParameters":{"endpoint":"https://www.tarsek.com","path":"standin/upload/)" + key +
           R"(","httpMethod":"PUT","headers":)" + headers + R"(,"parameters":{},"storageKey":")" + key + R"("}})";
}

// Makes uploaders whose delayed retries are held by the test, and runs one upload up to its
// outcome.
class Uploading : public CloudService {
protected:
    CefRefPtr<WendaxUploader> makeUploader(CefRefPtr<UploadOutcomes> outcomes) {
        return new WendaxUploader(outcomes, m_held.poster());
    }
    // Chosen so that the conversion shows in the createTrack request: duration 3000 is expected
    // there as "3", trackNumber 4 as trackNum "4", and sortTitle not at all.
    static TrackMetadata tags(const std::string& path) {
        return TrackMetadata(Foundation::WString(path),
                             {{"title", "Tone"}, {"sortTitle", "Tone, The"}, {"duration", 3000}, {"trackNumber", 4}});
    }
    // Uploads `path` and waits for the outcome, letting every held retry go as it comes.
    std::vector<std::string> upload(CefRefPtr<WendaxUploader> uploader, CefRefPtr<UploadOutcomes> outcomes,
                                    const std::string& path) {
        EXPECT_TRUE(NetTest::runOn(TID_IO, [&] { uploader->uploadTrack(boost::filesystem::path(path), tags(path)); }));
        EXPECT_TRUE(CloudTest::waitFor([&] {
            // Released on every poll, because each failed try may put a further retry on hold.
            m_held.releaseHeld();
            return !outcomes->outcomes().empty();
        }));
        return outcomes->outcomes();
    }

    // One holder serves all uploads of a test, so delays() covers each of them.
    CloudTest::HeldTasks m_held;
};

// Files named like tracks that hold no frame the audio library decodes: random bytes, and the
// first 6,000 bytes of a track (an MP4 file's index comes after them). The first bytes of an MP3
// track still decode. Made in `folder`.
struct CutFiles {
    explicit CutFiles(const QString& folder)
        : random((folder + "/random.mp3").toStdString()), mp4Head((folder + "/head.m4a").toStdString()),
          mp3Head((folder + "/head.mp3").toStdString()) {
        // A fixed seed gives the same bytes on every run, so the file cannot by chance contain
        // something decodable on one run and not on another.
        std::mt19937 bytes(52);
        // 20 * 1024 = 20480 bytes, each overwritten by the loop below.
        QByteArray noise(20 * 1024, '\0');
        for (char& b : noise)
            b = static_cast<char>(bytes());
        write(random, noise);
        write(mp4Head, head("tone-30s.m4a"));
        write(mp3Head, head("tone-30s.mp3"));
    }
    static QByteArray head(const std::string& fixture) {
        QFile file(QString::fromStdString(CloudTest::fixture(fixture)));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fixture;
        return file.read(6000);
    }
    static void write(const std::string& path, const QByteArray& bytes) {
        QFile file(QString::fromStdString(path));
        // The write happens only if the file opened, and a short write fails the check as well, so
        // a test does not go on unnoticed with a half-made file.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path;
    }

    // Full paths of the three files. They stay valid only while the temporary folder exists, so
    // the folder has to be declared before this object.
    const std::string random, mp4Head, mp3Head;
};

TEST_F(Uploading, OnlyMp3AndAacStreamsWithTheirExtensionsAreTaken) {
    QTemporaryDir folder;
    // Made after the folder and therefore destroyed before it; the folder takes the files with it
    // at the end of the test.
    const CutFiles cut(folder.path());
    for (const std::string& path : {cut.random, cut.mp4Head})
        EXPECT_FALSE(WendaxUploader::isValidUploadFileType(boost::filesystem::path(path))) << path;
    EXPECT_TRUE(WendaxUploader::isValidUploadFileType(boost::filesystem::path(cut.mp3Head)));
    // Extension and content both have to fit. The same kind of stream passes as mp3-in-asf.mp3 and
    // fails as mp3-in-asf.wma, while wma-named.mp3 has the right name and fails on its content.
    const struct {
        const char* file;
        bool valid;
    } cases[] = {
        {"tone-3s.mp3", true},
        {"TONE-UPPER.MP3", true},      // the extension in any case
        {"Tone-Mixed.M4a", true},
        {"tone-3s.m4a", true},         // AAC in MP4
        {"adts.m4a", true},            // AAC in ADTS frames
        {"mp3-in-asf.mp3", true},      // MP3 in a Windows Media container
        {"mp3-in-asf.wma", false},     // the same, with its own extension
        {"wma-named.mp3", false},      // Windows Media audio
        {"ogg-named.mp3", false},      // Vorbis
        {"tone-3s.flac", false},
        {"text.mp3", false},           // no audio, whatever its name
        {"missing.mp3", true},         // not to be read: its extension decides
        {"missing.ogg", false},
        {"folder.mp3", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WendaxUploader::isValidUploadFileType(boost::filesystem::path(CloudTest::fixture(c.file))), c.valid)
            << c.file;
    // These names need not exist: this check goes by the text of the name alone.
    for (const char* name : {"a.mp3", "a.M4A", "a.mP3", "/x.y/a.m4a"})
        EXPECT_TRUE(WendaxUploader::hasSupportedUploadExtension(name)) << name;
    // The edges are no dot at all, an empty extension, a dot that belongs to a folder's name, a
    // further extension after .mp3, and a trailing space, which is part of the extension and makes
    // it a different one.
    for (const char* name : {"a", "a.mp4", "a.mp3.txt", "a.", "mp3", "/x.mp3/a", "a.m4a "})
        EXPECT_FALSE(WendaxUploader::hasSupportedUploadExtension(name)) << name;
}

TEST_F(Uploading, AFileThatCannotBeUploadedEndsBeforeAnyRequest) {
    QTemporaryDir folder;
    const CutFiles cut(folder.path());
    const std::string huge = (folder.path() + "/huge.m4a").toStdString();
    {
        // A track (whose index states its length, so none is counted), then nothing up to 4 GiB:
        // sparse, it takes no disk.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(CloudTest::fixture("tone-3s.m4a")), QString::fromStdString(huge)));
        // Opened without O_TRUNC, so the copied track stays at the start of the file and only its
        // length changes.
        const int fd = ::open(huge.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // 4294967296 is 2 to the 32nd, exactly 4 GiB. Cut to 32 bits that size would be 0, so the
        // file would look too small instead of too large.
        ASSERT_EQ(::ftruncate(fd, off_t(4294967296)), 0);
        ::close(fd);
    }
    // The error the observer gets and the event in the log are listed apart because they differ
    // for the missing file. An empty file and a folder are both expected to end as too small.
    const struct {
        std::string path;
        const char* error;
        const char* event;
    } cases[] = {
        {CloudTest::fixture("ogg-named.mp3"), "invalidUploadFileType", "invalidUploadFileType"},
        // No frame decodes, though fingerprinting would already have failed on it.
        {cut.random, "invalidUploadFileType", "invalidUploadFileType"},
        {cut.mp4Head, "invalidUploadFileType", "invalidUploadFileType"},
        {CloudTest::fixture("missing.mp3"), "uploadFileDoesNotExist", "matchFilePathDoesNotExists"},
        {CloudTest::fixture("empty.mp3"), "uploadFileTooSmall", "uploadFileTooSmall"},
        {CloudTest::fixture("folder.mp3"), "uploadFileTooSmall", "uploadFileTooSmall"},
        {huge, "uploadFileTooLarge", "uploadFileTooLarge"},
    };
    for (const auto& c : cases) {
        // Counts requests of every kind, so the comparison at the end shows that none was sent for
        // this file.
        const size_t before = CloudTest::received().size();
        CloudTest::Events events(QStringLiteral("WendaxUploader"));
        CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
        CefRefPtr<WendaxUploader> uploader = makeUploader(outcomes);
        ASSERT_TRUE(NetTest::runOn(TID_IO, [&] { uploader->uploadTrack(boost::filesystem::path(c.path), tags(c.path)); }));
        // Checked without waiting: the error has to be there as soon as uploadTrack returns. all()
        // also lists progress, so the single entry means that no percentage was reported either.
        EXPECT_EQ(outcomes->all(), std::vector<std::string>{std::string("error ") + c.error + " 0  " + c.path}) << c.path;
        const auto logged = events.named(c.event);
        // Ends the test here when the count is wrong, since logged[0] is read next.
        ASSERT_EQ(logged.size(), 1u) << c.path;
        EXPECT_EQ(logged[0].metadata().value("filepath").toString().toStdString(), c.path);
        EXPECT_EQ(CloudTest::received().size(), before) << c.path;
    }
}

TEST_F(Uploading, ATrackIsUploadedToItsSlotAndCreated) {
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    // Requests from before this upload may already be listed, so both kinds are counted first and
    // compared by how many were added.
    const size_t slotsBefore = CloudTest::received("getUploadUrl").size();
    const size_t createsBefore = CloudTest::received("createTrack").size();
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    CefRefPtr<WendaxUploader> uploader = makeUploader(outcomes);
    EXPECT_EQ(upload(uploader, outcomes, path), std::vector<std::string>{"created"});
    // Progress starts at 0, ahead of anything else the observer hears.
    EXPECT_EQ(outcomes->all().front(), "percent 0");
    const std::vector<QJsonObject> slotRequests = CloudTest::received("getUploadUrl");
    ASSERT_EQ(slotRequests.size(), slotsBefore + 1);
    const qint64 size = QFile(QString::fromStdString(path)).size();
    // Read through a QVariant as a 64-bit number, so the comparison would hold for sizes beyond
    // the range of int too.
    EXPECT_EQ(CloudTest::bodyOf(slotRequests.back()).value("fileSize").toVariant().toLongLong(), size);
    EXPECT_EQ(CloudTest::bodyOf(slotRequests.back()).value("httpMethod").toString(), "PUT");
    const std::vector<QJsonObject> created = CloudTest::received("createTrack");
    ASSERT_EQ(created.size(), createsBefore + 1);
    const QJsonObject body = CloudTest::bodyOf(created.back());
    // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared as a
    // whole. That also catches a field too many: sortTitle is among the tags but must not appear
    // here.
    EXPECT_EQ(QJsonDocument(body.value("metadata").toObject()).toJson(QJsonDocument::Compact).toStdString(),
              R"({"duration":"3","localFilePath":")" + path + R"(","title":"Tone","trackNum":"4"})");
    // Stays empty when no track has the uploaded key, and the two checks after the loop then fail.
    QJsonObject track;
    for (const QJsonValue& value : CloudTest::libraryTracks())
        if (value.toObject().value("storageKey") == body.value("storageKey"))
            track = value.toObject();
    EXPECT_EQ(track.value("importedBy").toString(), "upload");
    EXPECT_EQ(track.value("sha256").toString().toStdString(), CloudTest::sha256Of(path)) << "the stand-in holds the file";
    bool slotNamed = false;
    // The list may hold other uploads as well, so one whose target names this slot is enough.
    for (const QJsonValue& upload : CloudTest::standinArray("/standin/received/uploads"))
        slotNamed = slotNamed || upload.toObject().value("target").toString().contains("slot=" + body.value("storageKey").toString());
    EXPECT_TRUE(slotNamed) << "the slot's parameters went in the query";
}

TEST_F(Uploading, UnusableSlotsAreAskedForAgainAndThenGivenUp) {
    // Each answer either lacks something a slot needs, holds a value of the wrong type, or is an
    // error document. The first five end with the same bare text; the last adds the type and
    // message it was given. After the status 0 comes an empty URL, hence two spaces before the
    // path.
    const struct {
        const char* name;
        std::string answer;
        std::string outcome;
    } cases[] = {
        {"no storage key",
         R"(200:{"uploadParameters":{"endpoint":"https://www.tarsek.com","path":"p","httpMethod":"PUT","headers":{},"parameters":{}}})",
         "error WendaxException_ 0  "},
        {"a storage key that is no text", R"(200:{"uploadParameters":{"endpoint":"https://www.tarsek.com","path":"p",)"
                                          R"("httpMethod":"PUT","headers":{},"parameters":{},"storageKey":7}})",
         "error WendaxException_ 0  "},
        {"a header holding a line break", slotAnswer(R"({"X-Split":"a\r\nInjected: yes"})"),
         "error WendaxException_ 0  "},
        {"a header value that is no text", slotAnswer(R"({"X-Count":3})"), "error WendaxException_ 0  "},
        {"empty", "200", "error WendaxException_ 0  "},
        {"an error document",
         R"(500:{"__type":"SomethingException","message":"later"})",
         "error WendaxException_ErrorType: SomethingException_ErrorMessage: later 0  "},
    };
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    for (const auto& c : cases) {
        // One answer is scripted and it serves all four requests of the row.
        ASSERT_TRUE(NetTest::standinScript("wendax-getUploadUrl", {c.answer})) << c.name;
        const size_t before = CloudTest::received("getUploadUrl").size();
        CloudTest::Events events(QStringLiteral("WendaxUploader"));
        CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
        EXPECT_EQ(upload(makeUploader(outcomes), outcomes, path), std::vector<std::string>{c.outcome + path}) << c.name;
        // The first request and three retries.
        EXPECT_EQ(CloudTest::received("getUploadUrl").size() - before, 4u) << c.name;
        // Logged once for the four failed requests: the event belongs to giving up, not to each
        // try.
        EXPECT_EQ(events.count(QStringLiteral("WendaxException")), 1u) << c.name;
    }
}

TEST_F(Uploading, TheSlotsHeadersGoWithTheFileAndConnectionCloseIsAddedUnlessNamed) {
    // A name given twice counts with its first value, so keep-alive wins over upgrade. The check
    // for an existing Connection header minds case: a lower-case "connection" does not count as
    // named, and "close" is added beside it.
    const struct {
        std::string headers;
        std::vector<std::string> connection;  // the Connection headers the transfer had
    } cases[] = {
        {R"({"Content-Type":"audio/mpeg"})", {"close"}},
        {R"({"Connection":"keep-alive","Connection":"upgrade"})", {"keep-alive"}},
        {R"({"connection":"keep-alive"})", {"close", "keep-alive"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(NetTest::standinScript("wendax-getUploadUrl", {slotAnswer(c.headers)}));
        // The transfer is made to fail because its headers are read from the uploadFailureHeader
        // events, which a failure logs.
        ASSERT_TRUE(NetTest::standinScript("upload", {"404"}));
        CloudTest::Events events(QStringLiteral("WendaxUploader"));
        CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
        upload(makeUploader(outcomes), outcomes, CloudTest::fixture("tone-3s.mp3"));
        std::vector<std::string> connection;
        const auto headers = events.named(QStringLiteral("uploadFailureHeader"));
        // The transfer is tried four times with the same headers, so the first quarter of the
        // events belongs to the first try. With two headers a try there are 8 events, and the
        // first 2 are looked at.
        for (size_t i = 0; i < headers.size() / 4; ++i) {
            const QVariantMap fields = headers[i].metadata();
            // Map keys are compared with their case, so both spellings are looked up. Asking for
            // "Connection" first would fix the order only within one event; between events the
            // logged order decides.
            for (const char* name : {"Connection", "connection"})
                if (fields.contains(name))
                    connection.push_back(fields.value(name).toString().toStdString());
        }
        EXPECT_EQ(connection, c.connection) << c.headers;
    }
}

TEST_F(Uploading, AFailedTransferIsTriedFourTimesEachWithANewSlot) {
    // A single scripted answer that meets each of the four transfers.
    ASSERT_TRUE(NetTest::standinScript("upload", {"503:busy"}));
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    const size_t slotsBefore = CloudTest::received("getUploadUrl").size();
    const int uploadsBefore = CloudTest::standinArray("/standin/received/uploads").size();
    const size_t createsBefore = CloudTest::received("createTrack").size();
    CloudTest::Metrics metrics;
    CloudTest::Events events(QStringLiteral("WendaxUploader"));
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    const std::vector<std::string> outcome = upload(makeUploader(outcomes), outcomes, path);
    ASSERT_EQ(outcome.size(), 1u);
    // Compared only up to the path's start, because the rest of the URL differs with the slot of
    // the last try.
    EXPECT_EQ(outcome[0].rfind("error KavoUploadFailed 503 https://www.tarsek.com/standin/upload/", 0), 0u) << outcome[0];
    EXPECT_EQ(CloudTest::received("getUploadUrl").size() - slotsBefore, 4u);
    const QJsonArray uploads = CloudTest::standinArray("/standin/received/uploads");
    ASSERT_EQ(uploads.size() - uploadsBefore, 4);
    // Equal keys would fall together in the set, so four entries mean four different slots.
    std::set<QString> keys;
    for (int i = uploadsBefore; i < uploads.size(); ++i)
        keys.insert(uploads[i].toObject().value("storageKey").toString());
    EXPECT_EQ(keys.size(), 4u) << "a new slot each time";
    // Each failed transfer is logged and counted in the metrics, while the observer gets one error
    // at the very end.
    EXPECT_EQ(events.count(QStringLiteral("uploadFailure")), 4u);
    EXPECT_EQ(metrics.count("KavoUploadFailed HttpStatus_503"), 4u);
    // Without a stored file no track may be created.
    EXPECT_EQ(CloudTest::received("createTrack").size(), createsBefore);
    // The waits before the first two retries are none; the third may be 0, 30 or 60 seconds.
    for (int64_t delay : m_held.delays())
        EXPECT_TRUE(delay == 30000 || delay == 60000) << delay;
    EXPECT_EQ(outcomes->all().front(), "percent 0");
}

TEST_F(Uploading, CreateTrackIsSentAgainWithTheSameKeyAndALostAnswerMakesNoSecondTrack) {
    // `createRequests` counts the first request and its retries; `tracks` is how many the library
    // gains. With "serve-cut" the first request makes the track but its answer is lost, and the
    // second brings the same key: 2 requests, 1 track. The fatal type is not retried: 1 request, 0
    // tracks.
    const struct {
        const char* name;
        std::vector<std::string> answers;
        std::string outcome;
        size_t createRequests;
        int tracks;
    } cases[] = {
        {"an error document", {R"(500:{"__type":"OddException","message":"x"})", "serve"}, "created", 2, 1},
        {"a failed transfer", {"503", "serve"}, "created", 2, 1},
        {"the answer lost after the track was made", {"serve-cut", "serve"}, "created", 2, 1},
        {"a fatal type", {R"(400:{"__type":"StorageLimitException","message":"full"})"},
         "error WendaxException_ErrorType: StorageLimitException_ErrorMessage: full 0 ", 1, 0},
    };
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    for (const auto& c : cases) {
        ASSERT_TRUE(NetTest::standinScript("wendax-createTrack", c.answers)) << c.name;
        const size_t before = CloudTest::received("createTrack").size();
        const int tracksBefore = CloudTest::libraryTracks().size();
        const int uploadsBefore = CloudTest::standinArray("/standin/received/uploads").size();
        CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
        const std::vector<std::string> outcome = upload(makeUploader(outcomes), outcomes, path);
        ASSERT_EQ(outcome.size(), 1u) << c.name;
        EXPECT_EQ(outcome[0].rfind(c.outcome, 0), 0u) << c.name << ": " << outcome[0];
        const std::vector<QJsonObject> requests = CloudTest::received("createTrack");
        // Has to hold before requests[before], the first request of this upload, is read below.
        ASSERT_EQ(requests.size() - before, c.createRequests) << c.name;
        EXPECT_EQ(CloudTest::bodyOf(requests.back()).value("storageKey"),
                  CloudTest::bodyOf(requests[before]).value("storageKey"))
            << c.name;
        EXPECT_EQ(CloudTest::libraryTracks().size() - tracksBefore, c.tracks) << c.name;
        // A retry of createTrack does not go back to the transfer.
        EXPECT_EQ(CloudTest::standinArray("/standin/received/uploads").size() - uploadsBefore, 1u)
            << c.name << ": the file went once";
    }
}

// The clock is the test's: a percentage is passed on when it rose and more than 250 ms passed.
TEST_F(Uploading, ProgressIsPassedOnRisingAndAtMostEvery250Milliseconds) {
    // Moves only when the loop below advances it. The uploader's clock refers to this variable, so
    // it has to outlive the uploader.
    std::chrono::steady_clock::time_point now{};
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    CefRefPtr<WendaxUploader> uploader = new WendaxUploader(outcomes, m_held.poster(), [&now] { return now; });
    // The clock reads 100, 251, 351, 651, 951, 952, 1952, 2952 and 3202 ms in turn. Reports come
    // at 251, 952 and 2952, and the waiting time counts from the last report, not from the last
    // call: at 952 that is 952 - 251 = 701. 999 of 1000 is 99.9 percent and is cut to 99, not
    // rounded up.
    const struct {
        int advanceMs;
        uint64_t current;
        uint64_t total;
    } steps[] = {
        {100, 10, 100},     // 100 ms: too soon
        {151, 10, 100},     // 251 ms: 10
        {100, 50, 100},     // 100 ms since: too soon
        {300, 10, 100},     // not risen
        {300, 5, 100},      // fallen
        {1, 51, 100},       // 701 ms since: 51
        {1000, 7, 0},       // no total: 0
        {1000, 999, 1000},  // 99
        {250, 1000, 1000},  // exactly 250 ms since: too soon, so 100 goes unreported
    };
    for (const auto& step : steps) {
        now += std::chrono::milliseconds(step.advanceMs);
        // Called directly, with no upload started, so the throttle is tested without any transfer
        // or thread.
        uploader->OnUploadProgress(step.current, step.total);
    }
    EXPECT_EQ(outcomes->all(), (std::vector<std::string>{"percent 10", "percent 51", "percent 99"}));
}

TEST_F(Uploading, ARefusalEndsTheUploadWithItsText) {
    // Signed out before the upload starts, so already the first call, the one for a slot, is
    // refused.
    CloudTest::signOut();
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    CefRefPtr<WendaxUploader> uploader = makeUploader(outcomes);
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] { uploader->uploadTrack(boost::filesystem::path(path), tags(path)); }));
    // Checked without waiting and over all(): the refusal arrives during uploadTrack itself, is
    // not retried, and no percentage comes before it.
    EXPECT_EQ(outcomes->all(), std::vector<std::string>{"error WendaxException_BadStandardData_getUploadUrl 0  " + path});
}

TEST_F(Uploading, ASecondPathWhileOneIsSetOnlyLogs) {
    // Makes the first upload end in an error, whose text names the path it belonged to.
    ASSERT_TRUE(NetTest::standinScript("wendax-getUploadUrl", {"500"}));
    CloudTest::Events events(QStringLiteral("WendaxUploader"));
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    CefRefPtr<WendaxUploader> uploader = makeUploader(outcomes);
    const std::string first = CloudTest::fixture("tone-3s.mp3");
    const std::string second = CloudTest::fixture("tone-3s.m4a");
    // Both calls are made in one IO task, so the second arrives before any answer to the first
    // could be handled there.
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] {
        uploader->uploadTrack(boost::filesystem::path(first), tags(first));
        uploader->uploadTrack(boost::filesystem::path(second), tags(second));
    }));
    const auto logged = events.named(QStringLiteral("alreadyUploadingWhenUploadTrackCalled"));
    ASSERT_EQ(logged.size(), 1u);
    // The event names both paths: the one turned away and the one that goes on.
    EXPECT_EQ(logged[0].metadata().value("newAttempt").toString().toStdString(), second);
    EXPECT_EQ(logged[0].metadata().value("original").toString().toStdString(), first);
    ASSERT_TRUE(CloudTest::waitFor([&] { return !outcomes->outcomes().empty(); }));
    // One outcome, for the first path. The observer hears nothing of the second.
    EXPECT_EQ(outcomes->outcomes(), std::vector<std::string>{"error WendaxException_ 0  " + first});
}

// After a cancel nothing of the upload has an effect: a slot that arrives, a transfer that
// completes, a retry that was waiting.
TEST_F(Uploading, ACancelInAnyPhaseIsTheLastThingTheObserverHears) {
    const std::string path = CloudTest::fixture("tone-30s.mp3");
    // `phase` picks the branch below, and the two counts say how far the upload may have come by
    // then: no request when cancelled before the start, one slot request and no file while asking,
    // one of each while the file goes, and one slot request whose retry must not follow.
    const struct {
        const char* name;
        std::vector<std::string> slotAnswers;
        std::vector<std::string> uploadAnswers;
        const char* phase;  // when the cancel comes
        size_t slotRequests;
        size_t uploads;
    } cases[] = {
        {"before it starts", {"serve"}, {"serve"}, "before", 0, 0},
        {"while the slot is asked for", {"serve"}, {"serve"}, "asking", 1, 0},
        {"while the file goes", {"serve"}, {"500@cue-transfer-canceled:late"}, "transfer", 1, 1},
        {"while a retry waits", {R"(503:{"__type":"DependencyThrottledException","message":"later"})"}, {"serve"},
         "retry", 1, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(NetTest::standinScript("wendax-getUploadUrl", c.slotAnswers)) << c.name;
        ASSERT_TRUE(NetTest::standinScript("upload", c.uploadAnswers)) << c.name;
        const size_t slotsBefore = CloudTest::received("getUploadUrl").size();
        const int uploadsBefore = CloudTest::standinArray("/standin/received/uploads").size();
        const size_t createsBefore = CloudTest::received("createTrack").size();
        // Three recorders, one for each component: the service's tells that a slot's answer
        // arrived, the transport's that a transfer failed, and the uploader's that it handled such
        // a failure.
        CloudTest::Events service(QStringLiteral("WendaxService"));
        CloudTest::Events transport(QStringLiteral("UploadCefHandler"));
        CloudTest::Events uploading(QStringLiteral("WendaxUploader"));
        // A holder for this row alone, so that the number of released tasks below counts only its
        // own retry.
        CloudTest::HeldTasks held;
        CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
        CefRefPtr<WendaxUploader> uploader = new WendaxUploader(outcomes, held.poster());
        const std::string phase = c.phase;
        // Runs the cancel on the IO thread, where the upload is started too, and comes back once
        // it has run.
        const auto cancel = [&] { EXPECT_TRUE(NetTest::runOn(TID_IO, [&] { uploader->cancel(); })); };
        const auto start = [&] {
            EXPECT_TRUE(NetTest::runOn(TID_IO, [&] { uploader->uploadTrack(boost::filesystem::path(path), tags(path)); }));
        };
        // Here the order is turned round: the start after a cancel must send nothing, and
        // "canceled" remains the one outcome.
        if (phase == "before") {
            cancel();
            start();
        } else if (phase == "asking") {
            // Cancelled in the same task that asked: the slot arrives after the cancel.
            EXPECT_TRUE(NetTest::runOn(TID_IO, [&] {
                uploader->uploadTrack(boost::filesystem::path(path), tags(path));
                uploader->cancel();
            }));
            // Waits until the slot's answer has really come in. Otherwise the missing upload could
            // merely mean that the answer was still on its way.
            ASSERT_TRUE(CloudTest::waitFor([&] { return service.count(QStringLiteral("OnRequestComplete")) == 1; }));
        } else if (phase == "transfer") {
            start();
            ASSERT_TRUE(CloudTest::waitFor([&] {
                return CloudTest::standinArray("/standin/received/uploads").size() > uploadsBefore;
            }));
            cancel();
            // The transfer's failure is let go only now: one that came before the cancel would
            // rightly be handled.
            NetTest::standinPost("/standin/cue/transfer-canceled", "");
            // The handler has seen the late failure by now, so the count of uploadFailure at the
            // end shows that the uploader ignored it.
            ASSERT_TRUE(CloudTest::waitFor([&] { return transport.count(QStringLiteral("UploadFailed")) == 1; }));
        } else {
            start();
            // A recorded delay means that the retry is waiting in `held` and has not been sent.
            ASSERT_TRUE(CloudTest::waitFor([&] { return !held.delays().empty(); }));
            cancel();
            // Exactly one retry was waiting. It is let go after the cancel on purpose: the slot
            // count staying at 1 shows that running it did nothing.
            EXPECT_EQ(held.releaseHeld(), 1u);
        }
        // What came after the cancel has reached the uploader.
        ASSERT_TRUE(NetTest::runOn(TID_IO, [] {}));
        // outcomes() leaves progress out, since percentages may rightly have come before the
        // cancel in the transfer row.
        EXPECT_EQ(outcomes->outcomes(), std::vector<std::string>{"canceled"}) << c.name;
        EXPECT_EQ(CloudTest::received("getUploadUrl").size() - slotsBefore, c.slotRequests) << c.name;
        EXPECT_EQ(CloudTest::standinArray("/standin/received/uploads").size() - uploadsBefore, c.uploads) << c.name;
        // In none of the phases may a track be created.
        EXPECT_EQ(CloudTest::received("createTrack").size(), createsBefore) << c.name;
        EXPECT_EQ(uploading.count(QStringLiteral("uploadFailure")), 0u) << c.name << ": a late failure is not handled";
    }
}

}  // namespace
