// Track states: each class's archive carries what the renderer needs and reads back over the
// prototype the renderer builds from the message; apply changes the queued track as the state
// says and nothing when the path is not queued; damaged archives are refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UploadTestSupport.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "upload/TrackQueue.h"
#include "upload/TrackState.h"

using namespace Vorlyn;
using namespace Vorlyn::Upload;

namespace {

// The escaped bytes are one UTF-8 character, and the slash after them ends the last hex escape. A
// path that is not plain ASCII and has a capital extension must come through the archive byte for
// byte to match the queued track.
const boost::filesystem::path kPath("/music/\xE6\x9D\xB1/Song.MP3");

// Sends `state` through its archive and rebuilds it as the renderer does: the class named, from
// the path alone, then the bytes.
template <class T>
T rebuilt(const TrackState& state) {
    // The prototype knows nothing but the path, so a value such as the 42 of a progress state can
    // reach the caller only through the archive bytes.
    const SerializableItem<T> item(state.toBinaryValue(), T(state.path()));
    return item.value();
}

class TrackStates : public ::testing::Test {
protected:
    // The storage implementation is set and signalled ready before the queue gets its track. It
    // works in a temporary directory, so what it writes goes away with the fixture.
    void SetUp() override {
        StorageImplHolder::instance().setImpl(std::make_unique<BrowserStorageImpl>(dir.path().toStdString()));
        StorageImplHolder::instance().signalReady();
        track = queue.addTrack(kPath);
        // Setting the state before connecting keeps this announcement out of `seen`.
        track->setState(L"UploadInProgress");
        connection = track->updated.connect(
            [this](TrackUpdateType type, const boost::filesystem::path&, const Foundation::WString& state) {
                // An entry is the update type's number and the state name at the moment of the
                // signal, so "1 MatchSuccess" is a type 1 update sent once the new name was in
                // place.
                seen.push_back(std::to_string(type) + " " + state.toUtf8());
            });
    }
    // The holder outlives the test, so the implementation is dropped here, while `dir` still
    // exists.
    void TearDown() override { StorageImplHolder::instance().setImpl(nullptr); }

    QTemporaryDir dir;
    TrackQueue queue;
    boost::shared_ptr<Track> track;
    std::vector<std::string> seen;
    // Declared last and so destroyed first: the slot, which captures `this`, is disconnected
    // before `seen` goes away.
    boost::signals2::scoped_connection connection;
};

}  // namespace

TEST_F(TrackStates, EachStateCrossesItsArchiveAndChangesTheQueuedTrackAsItSays) {
    Track::Metadata tags;
    tags.title = L"Title";
    tags.artist = L"Art\u00e9";
    tags.duration = 180;
    const struct {
        const char* name;
        std::function<void()> sendAndApply;
        // Order counts. "1 UploadInProgress" followed by "1 MatchSuccess" means that the import
        // status was set while the old state name still stood, and the state came second.
        std::vector<std::string> announced;
        std::function<void(const Track&)> check;
    } cases[] = {
        {"progress keeps the state name",
         [&] { rebuilt<UploadingState>(UploadingState(kPath, 42)).apply(&queue); },
         {"3 UploadInProgress"},
         [](const Track& t) { EXPECT_EQ(t.progress, 42); }},
        {"a match imports",
         [&] { rebuilt<MatchSuccess>(MatchSuccess(kPath)).apply(&queue); },
         {"1 UploadInProgress", "1 MatchSuccess"},
         [](const Track& t) { EXPECT_EQ(t.importStatus, IMPORTED); }},
        {"an upload uploads",
         [&] { rebuilt<UploadSuccess>(UploadSuccess(kPath)).apply(&queue); },
         {"1 UploadInProgress", "1 UploadSuccess"},
         [](const Track& t) { EXPECT_EQ(t.importStatus, UPLOADED); }},
        {"success keeps the import status and sets the id",
         [&] {
             // This first step leaves UPLOADED on the track, so the check can tell that the second
             // one did not touch it. The four announcements are import status and state, then
             // object id and state.
             rebuilt<UploadSuccess>(UploadSuccess(kPath)).apply(&queue);
             rebuilt<TrackSuccessful>(TrackSuccessful(kPath, "obj-9")).apply(&queue);
         },
         {"1 UploadInProgress", "1 UploadSuccess", "0 UploadSuccess", "1 TrackSuccessful"},
         [](const Track& t) {
             EXPECT_EQ(t.importStatus, UPLOADED);
             EXPECT_EQ(t.objectId, "obj-9");
         }},
        {"a duplicate with an empty id clears the id",
         [&] {
             // The id is assigned directly, which announces nothing. It has to be non-empty, since
             // setting an id equal to the present one is silent and the expected "0
             // UploadInProgress" would not come.
             track->objectId = "old";
             rebuilt<DuplicateFound>(DuplicateFound(kPath, "")).apply(&queue);
         },
         {"0 UploadInProgress", "1 DuplicateFound"},
         [](const Track& t) { EXPECT_EQ(t.objectId, ""); }},
        {"an error keeps only its message",
         [&] {
             // The status and the third text cross the archive as well, but applying announces
             // just the error (2) and then the state (1).
             rebuilt<UploadErrorState>(UploadErrorState(kPath, L"KavoUploadFailed", 503, L"https://up.tarsek.com/x"))
                 .apply(&queue);
         },
         {"2 UploadInProgress", "1 UploadErrorState"},
         [](const Track& t) { EXPECT_EQ(t.error, L"KavoUploadFailed"); }},
        {"scanned tags",
         [&] { rebuilt<MetadataScanComplete>(MetadataScanComplete(kPath, tags)).apply(&queue); },
         {"0 UploadInProgress", "1 MetadataScanComplete"},
         [&](const Track& t) { EXPECT_EQ(t.metadata, tags); }},
        {"a step without data",
         [&] { rebuilt<MatchUnsuccessful>(MatchUnsuccessful(kPath)).apply(&queue); },
         {"1 MatchUnsuccessful"},
         [](const Track&) {}},
        {"a state of a path not queued",
         [&] { rebuilt<Canceled>(Canceled("/music/other.mp3")).apply(&queue); },
         {},
         [](const Track& t) { EXPECT_EQ(t.state, L"UploadInProgress"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one track, so every field they change is put back. Without this,
        // UPLOADED left by "an upload uploads" would make the same import status silent in the
        // next case, and its first announcement would be missing.
        track->state = L"UploadInProgress";
        track->importStatus = NONE;
        track->objectId.clear();
        track->error.clear();
        track->progress = 0;
        track->metadata = Track::Metadata();
        seen.clear();
        c.sendAndApply();
        // The whole list is compared, so an extra announcement fails too, and the empty list of
        // the path not queued demands silence.
        EXPECT_EQ(seen, c.announced);
        c.check(*track);
    }
}

TEST_F(TrackStates, OnlyStatesWithoutDataOfTheirOwnCarryPathAndTypeName) {
    // A step without data travels as a TrackState: its archive names path and type; the others
    // leave both to the message.
    const Canceled canceled(kPath);
    const std::vector<char> bytes = canceled.serialize();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("\x16\0\0\0\0\0\0\0serialization::archive", 0), 0u) << "the library's standard header";
    const Canceled read = rebuilt<Canceled>(canceled);
    EXPECT_EQ(read.typeName(), L"Canceled");
    EXPECT_EQ(read.path(), kPath);

    // The archive of a step without data read over another path gives the archive's path.
    const SerializableItem<Paused> over(Paused(kPath).toBinaryValue(), Paused("/elsewhere.mp3"));
    EXPECT_EQ(over.value().path(), kPath);

    // The two paths differ on purpose: the path read back must be the prototype's, while message,
    // status and url must be the archive's.
    const SerializableItem<UploadErrorState> error(UploadErrorState(kPath, L"e", 1, L"u").toBinaryValue(),
                                                   UploadErrorState("/from/message.mp3"));
    EXPECT_EQ(error.value().path(), boost::filesystem::path("/from/message.mp3"));
    EXPECT_EQ(error.value().typeName(), L"UploadErrorState");
    EXPECT_EQ(error.value().errorMessage, L"e");
    EXPECT_EQ(error.value().httpStatus, 1);
    EXPECT_EQ(error.value().url, L"u");

    // The fixed bytes of a progress state after the header: class information (tracking 0,
    // version 0) then the 4-byte percentage.
    const std::vector<char> progress = UploadingState(kPath, 0x01020304).serialize();
    // Nine bytes are five zeros of class information and four of the number.
    const std::vector<char> tail(progress.end() - 9, progress.end());
    EXPECT_EQ(tail, (std::vector<char>{0, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}));
}

TEST_F(TrackStates, AnEmptyArchiveKeepsThePrototypeAndADamagedOneIsRefusedWhole) {
    // With zero bytes there is nothing to read, and this is not an error: the prototype's own
    // defaults stay.
    const SerializableItem<UploadErrorState> empty(CefBinaryValue::Create(nullptr, 0), UploadErrorState(kPath));
    EXPECT_TRUE(empty.value().errorMessage.empty());
    EXPECT_EQ(empty.value().httpStatus, 0);
    // The item is still usable, and the state name it sets comes from the prototype.
    empty.value().apply(&queue);
    EXPECT_EQ(track->state, L"UploadErrorState");

    const std::vector<char> good = UploadErrorState(kPath, L"message", 5, L"u").serialize();
    const struct {
        const char* name;
        std::vector<char> bytes;
    } damaged[] = {
        {"cut short", std::vector<char>(good.begin(), good.end() - 3)},
        {"not an archive", {'n', 'o', 'p', 'e'}},
        {"a length past the end", [&] {
             // The message's 8-byte length stands right before its wide text.
             std::vector<char> forged = good;
             const std::wstring message = L"message";
             const char* wide = reinterpret_cast<const char*>(message.data());
             // The search runs over raw bytes because the text is stored as wide characters of the
             // platform's size. It yields the first byte of the text, just after the length.
             const auto at = std::search(forged.begin(), forged.end(), wide, wide + message.size() * sizeof(wchar_t));
             *(at - 2) = 0x7f;
             return forged;
         }()},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        // The constructor itself must throw, so no half-read item ever exists for a caller to
        // apply.
        EXPECT_THROW(SerializableItem<UploadErrorState>(CefBinaryValue::Create(d.bytes.data(), d.bytes.size()),
                                                        UploadErrorState(kPath)),
                     std::exception);
    }
}
