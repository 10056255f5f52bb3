// The upload track record: what each mutator announces, the predicates the queue and the page
// rely on, the error metric, and the record's archive in its three stored versions.
#include <gtest/gtest.h>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>

#include <functional>
#include <string>
#include <vector>

#include "UploadTestSupport.h"
#include "storage/BoundedBinaryIArchive.h"
#include "upload/Track.h"

using namespace Vorlyn::Upload;

namespace {


// Records a track's announcements for as long as it lives. The slot captures `this`, so the object
// must stay where it was built, and `connection`, declared last, is cut before `seen` is
// destroyed.
struct Announcements {
    explicit Announcements(Track& track) {
        connection = track.updated.connect([this](TrackUpdateType type, const boost::filesystem::path& path,
                                                  const Foundation::WString& state) {
            // The state is the one passed with the signal, so an entry shows whether the mutator
            // stored its value before announcing it.
            seen.push_back(std::to_string(type) + " " + path.string() + " " + state.toUtf8());
        });
    }
    std::vector<std::string> seen;
    boost::signals2::scoped_connection connection;
};

// The stored forms of older program versions: the same fields, fewer of them, an older version.
struct TrackV0 {
    boost::filesystem::path path;
    int32_t dateAdded;
    Foundation::WString state;
    Track::Metadata metadata;
    std::string objectId;
    // A binary archive holds no field names, so order and types here are the format itself. They
    // must match what Track reads for version 0, or each later field is read from the wrong bytes.
    template <class Archive>
    void serialize(Archive& archive, const unsigned int) {
        archive& path& dateAdded& state& metadata& objectId;
    }
};
struct TrackV1 : TrackV0 {
    int32_t importStatus;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int version) {
        // The base's function is called directly instead of archiving the base as an object. The
        // old fields thus lie flat, with no class information of their own between them, and the
        // new field follows the object id.
        TrackV0::serialize(archive, version);
        archive& importStatus;
    }
};

}  // namespace

// These numbers go into the archive as the class version, and Track's reader gets them when it
// loads the bytes. The class name is not stored for a plain object, which lets one type be written
// and another read. The macro specializes a Boost template and so has to stand outside the unnamed
// namespace.
BOOST_CLASS_VERSION(TrackV0, 0)
BOOST_CLASS_VERSION(TrackV1, 1)

TEST(Track, MutatorsAnnounceOnlyRealChangesWithTheStateAsItIsAfterwards) {
    Track::Metadata tags;
    tags.title = L"T";
    tags.duration = 7;
    const struct {
        const char* name;
        std::function<void(Track&)> change;
        // The full list of expected entries, empty where the mutator must stay silent. Most
        // setters compare with the present value first; setMetadata announces even when given the
        // track's own metadata.
        std::vector<std::string> announced;
    } cases[] = {
        {"a new state", [](Track& t) { t.setState(L"MatchInProgress"); }, {"1 /m/a.mp3 MatchInProgress"}},
        {"the same state", [](Track& t) { t.setState(L"Initial"); }, {}},
        {"a state differing in case", [](Track& t) { t.setState(L"initial"); }, {"1 /m/a.mp3 initial"}},
        {"the same import status", [](Track& t) { t.setImportStatus(NONE); }, {}},
        {"a new import status", [](Track& t) { t.setImportStatus(UPLOADED); }, {"1 /m/a.mp3 Initial"}},
        {"metadata, even unchanged", [](Track& t) { t.setMetadata(t.metadata); }, {"0 /m/a.mp3 Initial"}},
        {"new metadata", [tags](Track& t) { t.setMetadata(tags); }, {"0 /m/a.mp3 Initial"}},
        {"the same object id", [](Track& t) { t.setObjectId(""); }, {}},
        {"a new object id", [](Track& t) { t.setObjectId("id-1"); }, {"0 /m/a.mp3 Initial"}},
        {"the same progress", [](Track& t) { t.setProgress(0); }, {}},
        {"new progress", [](Track& t) { t.setProgress(40); }, {"3 /m/a.mp3 Initial"}},
        {"an empty error on a track without one", [](Track& t) { t.setError(L""); }, {}},
        {"a new error", [](Track& t) { t.setError(L"uploadFileTooSmall"); }, {"2 /m/a.mp3 Initial"}},
        {"a service exception", [](Track& t) { t.setError(L"WendaxException_X_getTracks"); }, {"2 /m/a.mp3 Initial"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh track for each case, so a value set by one cannot turn the next one's change
        // into no change.
        Track track("/m/a.mp3");
        // Assigned directly and before the listener exists, so the starting state leaves no entry.
        track.state = L"Initial";
        Announcements announcements(track);
        c.change(track);
        EXPECT_EQ(announcements.seen, c.announced);
    }
    // A metadata announcement carries no tags, so the stored values are checked apart from it.
    Track track("/m/a.mp3");
    track.setMetadata(tags);
    EXPECT_EQ(track.metadata.title, L"T");
    EXPECT_EQ(track.metadata.duration, 7);
}

TEST(Track, EveryErrorButAServiceExceptionIsReportedAsAPageMetricEvenWhenUnchanged) {
    // Must exist before the first setError, since it collects what the calls below report.
    UploadTest::Metrics metrics;
    Track track("/m/a.mp3");
    track.setError(L"");
    track.setError(L"KavoUploadFailed");
    track.setError(L"KavoUploadFailed");
    track.setError(L"WendaxException_BadStandardData_getTracks");
    // Four calls give three entries. The empty error and the repeated one are both reported,
    // although an empty error on a track without one is not announced to listeners; the text
    // beginning with WendaxException is left out.
    EXPECT_EQ(metrics.all, (std::vector<std::string>{
                               "pageLoaded loadTimeMilliseconds=0 pageType= platformName=UploadTrackError",
                               "pageLoaded loadTimeMilliseconds=0 pageType=KavoUploadFailed platformName=UploadTrackError",
                               "pageLoaded loadTimeMilliseconds=0 pageType=KavoUploadFailed platformName=UploadTrackError",
                           }));
}

TEST(Track, PredicatesFollowTheStateNameAndTheErrorText) {
    // Rows come in near pairs that mark the limits. Paused is retryable whatever its error, while
    // UploadErrorState depends on the exact text: "KavoUploadFailed" is, "kavouploadfailed" is
    // not, and a trailing space also fails. UPLOADED is unconfirmed under UploadSuccess but not
    // under TrackSuccessful.
    const struct {
        const wchar_t* state;
        const wchar_t* error;
        int32_t importStatus;
        // pending, successful, retryable, importedUnconfirmed
        bool pending, successful, retryable, unconfirmed;
    } cases[] = {
        {L"", L"", NONE, true, false, false, false},
        {L"Initial", L"", NONE, true, false, false, false},
        {L"Paused", L"anything", NONE, true, false, true, false},
        {L"UploadInProgress", L"", NONE, true, false, false, false},
        {L"TrackSuccessful", L"", UPLOADED, false, true, false, false},
        {L"UploadSuccess", L"", UPLOADED, false, true, false, true},
        {L"MatchSuccess", L"", IMPORTED, false, true, false, true},
        {L"DuplicateFound", L"", NONE, false, false, false, false},
        {L"Canceled", L"", NONE, false, false, false, false},
        {L"UploadErrorState", L"uploadFileTooSmall", NONE, false, false, true, false},
        {L"UploadErrorState", L"objectIdNotFound", NONE, false, false, true, false},
        {L"UploadErrorState", L"KavoUploadFailed", NONE, false, false, true, false},
        {L"UploadErrorState", L"WendaxException_Throttled_createTrack", NONE, false, false, true, false},
        {L"UploadErrorState", L"kavouploadfailed", NONE, false, false, false, false},
        {L"UploadErrorState", L"uploadFileTooSmall ", NONE, false, false, false, false},
        {L"UploadErrorState", L"invalidMatchFileType", NONE, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Foundation::WString(c.state).toUtf8() + " / " + Foundation::WString(c.error).toUtf8());
        Track track("/m/a.mp3");
        // Direct assignment allows any mix of state, error and status, and sends no announcement
        // or metric.
        track.state = c.state;
        track.error = c.error;
        track.importStatus = c.importStatus;
        EXPECT_EQ(track.isPending(), c.pending);
        EXPECT_EQ(track.isSuccessful(), c.successful);
        EXPECT_EQ(track.isRetryable(), c.retryable);
        EXPECT_EQ(track.isImportedUnconfirmed(), c.unconfirmed);
    }
    // The plain number 0 gets the same name as NONE.
    EXPECT_EQ(importStatusName(0), L"NONE");
    EXPECT_EQ(importStatusName(NONE), L"NONE");
    EXPECT_EQ(importStatusName(IMPORTED), L"IMPORTED");
    EXPECT_EQ(importStatusName(UPLOADED), L"UPLOADED");
}

TEST(Track, TheArchiveKeepsEveryStoredFieldAndOlderVersionsFillTheirDefaults) {
    Track written("/music/Caf\xC3\xA9/Song.MP3");
    // A negative value shows that the sign survives the archive.
    written.dateAdded = -5;
    written.state = L"UploadErrorState";
    written.metadata.title = L"\u6771";
    written.metadata.duration = 201;
    written.objectId = "obj-1";
    written.importStatus = UPLOADED;
    written.error = L"KavoUploadFailed";
    // Not zero, so that the 0 read back below proves the field was left out and not merely stored
    // as 0.
    written.progress = 50;

    const std::vector<char> current = UploadTest::archiveOf(written);
    Track read;
    {
        Vorlyn::BoundedBinaryIArchive archive(current.data(), current.size());
        archive >> read;
    }
    EXPECT_EQ(read.path, written.path);
    EXPECT_EQ(read.dateAdded, -5);
    EXPECT_EQ(read.state, written.state);
    EXPECT_EQ(read.metadata, written.metadata);
    EXPECT_EQ(read.objectId, "obj-1");
    EXPECT_EQ(read.importStatus, UPLOADED);
    EXPECT_EQ(read.error, L"KavoUploadFailed");
    EXPECT_EQ(read.progress, 0) << "progress is never stored";

    // The metadata is not set, and there is no error field to set, since version 1 does not have
    // one.
    TrackV1 v1;
    v1.path = "/m/b.mp3";
    v1.dateAdded = 9;
    v1.state = L"Paused";
    v1.objectId = "x";
    v1.importStatus = IMPORTED;
    // The cast picks the TrackV0 form of the same record, so the first archive is marked version 0
    // and ends after the object id. Its IMPORTED is never written.
    const std::vector<char> older[] = {UploadTest::archiveOf(static_cast<const TrackV0&>(v1)), UploadTest::archiveOf(v1)};
    // Indexed by version: version 0 has no status, so the reader has to supply NONE; version 1
    // gives back the stored IMPORTED.
    const int32_t expectedStatus[] = {NONE, IMPORTED};
    for (int version = 0; version < 2; ++version) {
        SCOPED_TRACE(version);
        // A new track each time, so that a default seen below is not left over from the other
        // version.
        Track old;
        Vorlyn::BoundedBinaryIArchive archive(older[version].data(), older[version].size());
        archive >> old;
        EXPECT_EQ(old.path, boost::filesystem::path("/m/b.mp3"));
        EXPECT_EQ(old.state, L"Paused");
        EXPECT_EQ(old.importStatus, expectedStatus[version]);
        // Holds for both versions, as neither stores an error.
        EXPECT_TRUE(old.error.empty());
    }
}
