// The stored upload queue: what each operation changes, saves and announces, with each track
// stored under a key of its own; its loads for the signed-in customer; the whole-queue values of
// earlier versions, read whole and moved to one value a track; a damaged stored queue, whose
// tracks read before the damage stay queued and keep saving their changes; and a burst of state
// changes, all found by the next start.
#include <gtest/gtest.h>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/serialization/map.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "UploadTestSupport.h"
#include "support/ByteChanges.h"
#include "support/RecordCatcher.h"
#include "ipc/CustomerInfo.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "upload/TrackQueue.h"
#include "upload/TrackState.h"

using namespace Vorlyn;
using namespace Vorlyn::Upload;
using UploadTest::CountingStorage;

namespace {

// Earlier versions kept the whole queue under this key. Now it holds only the settings, so after a
// move the key is still in use with other bytes.
const char kKey[] = "C1.upload.data.obj";

// The closing dot matters: a listing by this prefix returns the values of the tracks and leaves
// out the settings, whose key ends before the dot.
const char kTrackPrefix[] = "C1.upload.data.obj.";

// A queue as an older program stored it.
template <int Version>
struct StoredQueue {
    // Both values differ from what an empty queue starts with (not paused, 3 uploads), so a test
    // can tell a field that was read from one left at its default.
    bool paused = true;
    int32_t simultaneousUploads = 7;
    std::map<boost::filesystem::path, boost::shared_ptr<Track>> tracks;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int) {
        // The fields present depend on the template argument, not on the version the archive
        // passes in. A binary archive has no field names, so this order is the format: paused,
        // then the number of uploads, then the tracks.
        if (Version >= 3)
            archive& paused;
        if (Version >= 4)
            archive& simultaneousUploads;
        if (Version >= 2)
            archive& tracks;
    }
};

// Each test gets a store in a directory of its own, wrapped so that counts records the writes and
// can make the store refuse tracks or hold back listings.
class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        StorageImplHolder::instance().setImpl(std::make_unique<CountingStorage>(dir.path().toStdString(), counts));
        StorageImplHolder::instance().signalReady();
    }
    // The customer and the store belong to the whole process. Without the sign-out the next test's
    // queue would not start without a customer, as the tests expect.
    void TearDown() override {
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
        StorageImplHolder::instance().setImpl(nullptr);
    }
    // A queue that already exists loads during this call, because the store answers before it
    // returns. Only held listings put the end of the load off.
    static void signIn(const char* customer = "C1") {
        CustomerInfo::instance().setCustomerInfo(customer, "M1", "D1", false, false, 0);
    }
    // Resetting counts keeps this write out of the numbers a test checks. It also puts the
    // switches in counts back, so refuseTracks or holdListings must be set after this call, not
    // before.
    void store(const std::vector<char>& bytes, const char* key = kKey) {
        StorageImplHolder::instance().setValue(StorageItem(StorageKey::fromText(key), bytes),
                                               [](const StorageKey&, bool) {});
        counts = {};
    }
    // The callback writes into a local variable, which works only because the store answers before
    // getValue returns.
    std::vector<char> storedBytes(const char* key = kKey) {
        std::vector<char> bytes;
        StorageImplHolder::instance().getValue(StorageKey::fromText(key), [&](const StorageItem& item) { bytes = item.data; });
        return bytes;
    }
    // The stored values of C1's tracks, by key.
    std::vector<StorageItem> storedTracks() {
        std::vector<StorageItem> stored;
        StorageImplHolder::instance().getValuesWithPrefix(kTrackPrefix, [&](const std::vector<StorageItem>& items) { stored = items; });
        return stored;
    }
    // Deletes C1's stored queue, in every form.
    void forgetStoredQueue() {
        // The values of the tracks have to go too: a track already stored wins over one in an old
        // whole-queue value and would leak from one case into the next.
        std::vector<StorageKey> keys{StorageKey::fromText(kKey)};
        for (const StorageItem& item : storedTracks())
            keys.push_back(item.key);
        StorageImplHolder::instance().purgeValuesUnsynced(keys);
        counts = {};
    }
    bool isStored(const char* key = kKey) {
        bool found = false;
        StorageImplHolder::instance().hasValue(StorageKey::fromText(key), [&](const StorageKey&, bool e) { found = e; });
        return found;
    }
    // A queue signed in for C1 that counts its change signals.
    struct Watched {
        // The order of the members matters. The connection is made from the queue and counts into
        // changes, so it stands last: it is created after both and cut before either is destroyed.
        TrackQueue queue;
        int changes = 0;
        boost::signals2::scoped_connection connection = queue.connect([this] { ++changes; });
    };

    QTemporaryDir dir;
    CountingStorage::Counts counts;
    int& sets = counts.sets;
};

// Gives "path:state" in the order of the queue's map. A track that has not started has an empty
// state and reads "/m/b.mp3:".
std::vector<std::string> pathsOf(TrackQueue& queue) {
    std::vector<std::string> paths;
    for (const auto& entry : queue.tracks())
        paths.push_back(entry.first.string() + ":" + entry.second->state.toUtf8());
    return paths;
}

}  // namespace

// Boost writes version 0 for a class without this declaration, so every StoredQueue would claim to
// be the oldest form. The declarations stand before the tests because they must precede the first
// use of these classes in an archive.
BOOST_CLASS_VERSION(StoredQueue<0>, 0)
BOOST_CLASS_VERSION(StoredQueue<1>, 1)
BOOST_CLASS_VERSION(StoredQueue<2>, 2)
BOOST_CLASS_VERSION(StoredQueue<3>, 3)
BOOST_CLASS_VERSION(StoredQueue<4>, 4)
TEST_F(Queue, AFirstStartWithoutAStoredQueueLoadsEmptyAndAnnouncesOnce) {
    Watched w;
    EXPECT_FALSE(w.queue.loaded());
    signIn();
    EXPECT_TRUE(w.queue.loaded());
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(w.queue.loadedKey(), kKey);
    EXPECT_TRUE(w.queue.tracks().empty());
    EXPECT_FALSE(w.queue.isPaused());
    EXPECT_EQ(w.queue.simultaneousUploads(), 3);
}

// Every row starts from an empty queue with its counters at zero. addTrack accounts for one save
// of the settings, one track write and one announcement; whatever a row expects beyond that comes
// from its other calls.
TEST_F(Queue, OperationsSaveAndAnnounceAsManyTimesAsTheySave) {
    Watched w;
    signIn();
    const struct {
        const char* name;
        std::function<size_t(TrackQueue&)> operation;
        size_t answer;
        int saves;  // of the settings
        int trackWrites;
        int changes;
    } cases[] = {
        {"clear of an empty queue", [](TrackQueue& q) { return q.clear(); }, 0, 1, 0, 1},
        {"clear of two tracks", [](TrackQueue& q) {
             // The two addTrack calls make 2 of the 4 saves and both track writes, so clearing a
             // filled queue saves twice, where clearing an empty one saves once.
             q.addTrack("/m/a.mp3");
             q.addTrack("/m/b.mp3");
             return q.clear();
         }, 2, 4, 2, 4},
        {"removing unknown paths", [](TrackQueue& q) { return q.removeTracks({"/m/x.mp3"}); }, 0, 0, 0, 0},
        {"removing the last track resumes and saves twice", [](TrackQueue& q) {
             // One save for addTrack, one for stop and two for the removal make 4. The answer
             // would be 101 if the queue were still paused, so the expected 1 checks the resuming
             // as well.
             q.addTrack("/m/a.mp3")->setState(L"Initial");
             q.stop();
             return q.removeTracks({"/m/a.mp3"}) + (q.isPaused() ? 100 : 0);
         }, 1, 4, 2, 4},
        {"stop with only finished tracks", [](TrackQueue& q) {
             q.addTrack("/m/a.mp3");
             // Assigned directly so that the change writes nothing; the single track write
             // expected comes from addTrack.
             q.find("/m/a.mp3")->state = L"TrackSuccessful";
             q.clearCompleted();
             return size_t(q.stop());
         }, 0, 3, 1, 3},
        {"a track's own update writes it without announcing", [](TrackQueue& q) {
             q.addTrack("/m/a.mp3")->setState(L"MatchInProgress");
             return size_t(0);
         }, 0, 1, 2, 1},
        {"a track's progress, which is not stored, writes nothing", [](TrackQueue& q) {
             q.addTrack("/m/a.mp3")->setProgress(5);
             return size_t(0);
         }, 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties what the row before left behind. The counters are reset after it, so this clear
        // is not counted.
        w.queue.clear();
        counts = {};
        w.changes = 0;
        EXPECT_EQ(c.operation(w.queue), c.answer);
        EXPECT_EQ(counts.sets, c.saves);
        EXPECT_EQ(counts.trackSets, c.trackWrites);
        EXPECT_EQ(w.changes, c.changes);
        EXPECT_EQ(storedTracks().size(), w.queue.tracks().size()) << "a removed track's value is deleted";
    }
}

TEST_F(Queue, QueuingAQueuedPathAgainClearsItAndDoesNotConnectItTwice) {
    Watched w;
    signIn();
    boost::shared_ptr<Track> first = w.queue.addTrack("/m/a.mp3");
    first->setState(L"UploadErrorState");
    first->setError(L"KavoUploadFailed");
    first->setImportStatus(UPLOADED);
    // The queue hands back the object it already has and resets it, so whoever holds the pointer
    // from the first call sees the cleared state too.
    boost::shared_ptr<Track> again = w.queue.addTrack("/m/a.mp3");
    EXPECT_EQ(again, first);
    EXPECT_TRUE(again->state.empty());
    EXPECT_TRUE(again->error.empty());
    EXPECT_EQ(again->importStatus, NONE) << "it is taken in again by its next run";
    counts = {};
    again->setObjectId("obj-9");
    EXPECT_EQ(counts.trackSets, 1) << "one connection, one write";
}

// Paths name a queued track as the path library compares them, element by element: a doubled
// separator is the same path, a trailing one is another.
TEST_F(Queue, APathSpelledWithADoubledSeparatorNamesTheQueuedTrack) {
    Watched w;
    signIn();
    const boost::shared_ptr<Track> queued = w.queue.addTrack("/m/a.mp3");
    w.queue.addTrack("/m/b.mp3");
    // Both spellings split into the same elements, a root, "m" and "a.mp3". A trailing separator
    // adds an element, so that path finds nothing.
    EXPECT_EQ(w.queue.find("/m//a.mp3"), queued);
    EXPECT_FALSE(w.queue.find("/m/a.mp3/"));
    EXPECT_EQ(w.queue.addTrack("/m//a.mp3"), queued) << "queued again, not twice";
    counts = {};
    // The state change finds its track by the doubled spelling but must write under the queued
    // path's key. A key made from the spelling given here would leave three stored values instead
    // of two.
    MatchInProgress("/m//a.mp3").apply(&w.queue);
    EXPECT_EQ(queued->state, L"MatchInProgress");
    EXPECT_EQ(counts.trackSets, 1);
    EXPECT_EQ(storedTracks().size(), 2u) << "written under the queued path's key";
    EXPECT_EQ(w.queue.removeTracks({"/m//a.mp3"}), 1u);
    EXPECT_EQ(pathsOf(w.queue), (std::vector<std::string>{"/m/b.mp3:"}));
    EXPECT_EQ(storedTracks().size(), 1u);
}

TEST_F(Queue, AStoredQueueComesBackForItsCustomerAndEachVersionReadsItsFields) {
    auto stored = [](auto queue) {
        boost::shared_ptr<Track> track(new Track("/m/Song.MP3"));
        track->state = L"Paused";
        queue.tracks[track->path] = track;
        return UploadTest::archiveOf(queue);
    };
    // Versions 0 and 1 wrote none of the three fields, so they load like a queue that was never
    // stored. Version 2 brings the tracks, version 3 adds paused and version 4 the number of
    // uploads.
    const struct {
        const char* name;
        std::vector<char> bytes;
        std::vector<std::string> tracks;
        bool paused;
        int32_t uploads;
    } cases[] = {
        {"version 0", stored(StoredQueue<0>()), {}, false, 3},
        {"version 1", stored(StoredQueue<1>()), {}, false, 3},
        {"version 2", stored(StoredQueue<2>()), {"/m/Song.MP3:Paused"}, false, 3},
        {"version 3", stored(StoredQueue<3>()), {"/m/Song.MP3:Paused"}, true, 3},
        {"version 4", stored(StoredQueue<4>()), {"/m/Song.MP3:Paused"}, true, 7},
        {"zero bytes", {}, {}, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before moved its track to a value of its own, which would otherwise turn up in
        // this round's queue.
        forgetStoredQueue();
        store(c.bytes);
        Watched w;
        signIn();
        EXPECT_TRUE(w.queue.loaded());
        EXPECT_EQ(pathsOf(w.queue), c.tracks);
        EXPECT_EQ(w.queue.isPaused(), c.paused);
        EXPECT_EQ(w.queue.simultaneousUploads(), c.uploads);
        // Signing out lets the next round's queue start without a customer and load at its own
        // signIn.
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    }
}

TEST_F(Queue, TheCurrentFormRoundTripsAndAReloadForAnotherCustomerDropsTheFirstOnesTracks) {
    {
        Watched w;
        signIn();
        // Nothing is saved explicitly at the end of this block. Each call has to store its own
        // change, since the queue that reads it back is a new one.
        w.queue.addTrack("/m/a.mp3")->setState(L"Initial");
        w.queue.setSimultaneousUploads(5);
        w.queue.stop();
    }
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    Watched w;
    signIn();
    EXPECT_EQ(pathsOf(w.queue), (std::vector<std::string>{"/m/a.mp3:Initial"}));
    EXPECT_TRUE(w.queue.isPaused());
    EXPECT_EQ(w.queue.simultaneousUploads(), 5);
    // The stored track is followed: its change is written, and only it.
    counts = {};
    w.queue.find("/m/a.mp3")->setState(L"MatchInProgress");
    EXPECT_EQ(counts.trackSets, 1);
    EXPECT_EQ(counts.sets, 0);

    // Changes customer without signing out in between, so the load itself must drop C1's tracks
    // and pause.
    signIn("C2");
    EXPECT_TRUE(w.queue.tracks().empty());
    EXPECT_FALSE(w.queue.isPaused());
    EXPECT_EQ(w.queue.simultaneousUploads(), 5) << "the number of uploads is the program's, not the customer's";
    EXPECT_EQ(w.queue.loadedKey(), "C2.upload.data.obj");
}

// The page may queue tracks while its customer's stored queue still loads, and the listing may have
// been read before they were stored: the queue keeps the objects the uploader follows, listed or
// not. A track of the customer before keeps nothing of its object into the next customer's queue.
TEST_F(Queue, ATrackQueuedWhileTheLoadRunsKeepsItsObjectAndAnotherCustomersTrackDoesNot) {
    {
        Watched w;
        // Leaves C2 a stored track under a path that C1 will queue as well, in a state that tells
        // the two apart.
        signIn("C2");
        w.queue.addTrack("/m/b.mp3")->setState(L"Paused");
    }
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    counts.holdListings = true;
    Watched w;
    signIn();
    ASSERT_EQ(counts.heldListings.size(), 1u);
    // The listing has been asked for but not answered, so both tracks enter a queue that is still
    // loading, and their states change before the load ends.
    const boost::shared_ptr<Track> live = w.queue.addTrack("/m/a.mp3");
    const boost::shared_ptr<Track> earlier = w.queue.addTrack("/m/b.mp3");
    live->setState(L"MatchInProgress");
    earlier->setState(L"UploadInProgress");
    counts.heldListings.back()();
    ASSERT_TRUE(w.queue.loaded());
    EXPECT_EQ(w.queue.find("/m/a.mp3"), live);
    EXPECT_EQ(w.queue.find("/m/b.mp3"), earlier);
    // Still followed: its next change is written.
    counts.trackSets = 0;
    // Only trackSets was reset for this check. Resetting all of counts would also drop
    // holdListings and the listings held so far, which the second half needs.
    live->setState(L"UploadInProgress");
    EXPECT_EQ(counts.trackSets, 1);

    signIn("C2");
    ASSERT_EQ(counts.heldListings.size(), 2u);
    counts.heldListings.back()();
    // The path is the same, but the state is C2's stored Paused and not the UploadInProgress set
    // under C1, and the object is a new one.
    EXPECT_EQ(pathsOf(w.queue), (std::vector<std::string>{"/m/b.mp3:Paused"}));
    EXPECT_NE(w.queue.find("/m/b.mp3"), earlier);
}

TEST_F(Queue, ADamagedStoredQueueKeepsWhatWasReadAndThoseTracksStillSave) {
    StoredQueue<4> written;
    for (const char* path : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) {
        boost::shared_ptr<Track> track(new Track(path));
        track->state = L"Initial";
        written.tracks[track->path] = track;
    }
    const std::vector<char> whole = UploadTest::archiveOf(written);
    // The last entry's path is written twice: as its key, then inside its track. A cut in the
    // track leaves a track partly read, which must not outlive the failed read.
    const std::wstring last = L"/m/c.mp3";
    const char* wide = reinterpret_cast<const char*>(last.data());
    // Finds the path by its raw wide characters, first as the map key. The search for the copy
    // inside the track starts one byte further on, or it would find the key again.
    const auto key = std::search(whole.begin(), whole.end(), wide, wide + last.size() * sizeof(wchar_t));
    const auto inTrack = std::search(key + 1, whole.end(), wide, wide + last.size() * sizeof(wchar_t));
    ASSERT_NE(inTrack, whole.end());
    const struct {
        const char* name;
        std::vector<char>::const_iterator cut;
    } cases[] = {
        {"cut inside the last entry's key", key + 6},
        {"cut inside the last track", inTrack + 6},
        {"cut after the last track's path", inTrack + last.size() * sizeof(wchar_t) + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetStoredQueue();
        const std::vector<char> damaged(whole.begin(), c.cut);
        store(damaged);
        Watched w;
        signIn();
        // Compared with the damaged bytes instead of with nothing, because the settings may since
        // have been saved under the same key.
        EXPECT_NE(storedBytes(), damaged) << "the damaged value is purged";
        EXPECT_TRUE(w.queue.loaded()) << "the load still ends";
        EXPECT_EQ(pathsOf(w.queue), (std::vector<std::string>{"/m/a.mp3:Initial", "/m/b.mp3:Initial"}));
        EXPECT_EQ(storedTracks().size(), 2u) << "what was read is stored one value a track";
        counts = {};
        // A track saved from a damaged value must be connected like any other, or this change
        // would be lost at the next start.
        w.queue.find("/m/a.mp3")->setState(L"Canceled");
        EXPECT_EQ(counts.trackSets, 1);
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    }
}

TEST_F(Queue, EveryStoredQueueWithOneByteChangedIsReadOrPurged) {
    StoredQueue<4> written;
    for (const char* path : {"/m/a.mp3", "/m/b.mp3"}) {
        boost::shared_ptr<Track> track(new Track(path));
        track->state = L"Initial";
        written.tracks[track->path] = track;
    }
    size_t read = 0;
    for (const TestSupport::ByteChange& change : TestSupport::singleByteChanges(UploadTest::archiveOf(written))) {
        SCOPED_TRACE(change.name());
        forgetStoredQueue();
        store(change.bytes);
        TestSupport::RecordCatcher records;
        Watched w;
        signIn();
        const size_t refusals = records.events(QStringLiteral("unable to de-serialize item")).size();
        // A load gives up at the first error, so it logs one refusal at most, and none when the
        // changed bytes still form a readable archive.
        EXPECT_LE(refusals, 1u);
        if (refusals > 0) {
            EXPECT_NE(storedBytes(), change.bytes) << "a refused value is purged";
        }
        EXPECT_TRUE(w.queue.loaded());
        // An archive can hold a null pointer, so a changed byte may produce a path without a
        // track. Such an entry must not reach the queue, whose users follow the pointer.
        for (const auto& entry : w.queue.tracks())
            EXPECT_TRUE(entry.second) << "every queued path has its track";
        read += refusals == 0;
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    }
    // Guards the loop itself: if every change were refused, the checks on readable values would
    // never have been put to use.
    EXPECT_GT(read, 0u) << "changes in the texts are read as other texts";
}

TEST_F(Queue, AWholeQueueOfAnEarlierVersionLoadsWholeAndMovesToOneValueATrack) {
    StoredQueue<4> written;
    const std::vector<std::string> expected = {"/m/a.mp3:UploadErrorState", "/m/b.mp3:TrackSuccessful",
                                               "/m/c.mp3:Initial"};
    // Each text is split at its colon into path and state, the form pathsOf returns, so the same
    // list builds the old value and checks the result.
    for (const std::string& entry : expected) {
        const size_t colon = entry.find(':');
        boost::shared_ptr<Track> track(new Track(entry.substr(0, colon)));
        track->state = Foundation::WString(Foundation::wideFromUtf8(entry.substr(colon + 1)));
        track->metadata.title = Foundation::WString(L"Title of " + track->path.filename().wstring());
        track->metadata.duration = 181;
        track->objectId = "obj-" + track->path.filename().string();
        track->importStatus = UPLOADED;
        track->error = L"KavoUploadFailed";
        written.tracks[track->path] = track;
    }
    const std::vector<char> whole = UploadTest::archiveOf(written);
    const auto fieldsOf = [](TrackQueue& queue) {
        std::vector<std::string> fields;
        for (const auto& entry : queue.tracks()) {
            const Track& t = *entry.second;
            fields.push_back(entry.first.string() + ":" + t.state.toUtf8() + ":" + t.metadata.title.toUtf8() + ":" +
                             std::to_string(t.metadata.duration) + ":" + t.objectId + ":" +
                             std::to_string(t.importStatus) + ":" + t.error.toUtf8());
        }
        return fields;
    };
    std::vector<std::string> loaded;

    // A client stopped while moving the tracks: none of them was stored.
    store(whole);
    // Set after store, which resets counts and would switch the refusal off again.
    counts.refuseTracks = true;
    {
        TestSupport::RecordCatcher records;
        Watched w;
        signIn();
        EXPECT_EQ(pathsOf(w.queue), expected);
        EXPECT_TRUE(w.queue.isPaused());
        EXPECT_EQ(w.queue.simultaneousUploads(), 7);
        // Three tracks are refused, but the move logs a single record for all of them.
        EXPECT_EQ(records.events(QStringLiteral("queuedTracksNotStored")).size(), 1u);
        EXPECT_EQ(storedBytes(), whole) << "the old value stays until every track is stored";
        loaded = fieldsOf(w.queue);
    }
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    counts.refuseTracks = false;

    // The next start takes it over again, and a track already stored wins over the old value's.
    {
        Watched w;
        signIn();
        // This start completes the move and then changes one track, so its own value now differs
        // from the Initial in the old whole queue.
        w.queue.find("/m/c.mp3")->setState(L"MatchInProgress");
    }
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    // Puts the old value back beside the tracks already stored, as after a move that was cut short
    // before its end. Taking it over again must not set c.mp3 back to Initial.
    store(whole);
    {
        Watched w;
        signIn();
        EXPECT_EQ(fieldsOf(w.queue).size(), 3u);
        EXPECT_EQ(fieldsOf(w.queue)[0], loaded[0]) << "every field of a track is read";
        EXPECT_EQ(pathsOf(w.queue),
                  (std::vector<std::string>{"/m/a.mp3:UploadErrorState", "/m/b.mp3:TrackSuccessful", "/m/c.mp3:MatchInProgress"}));
        EXPECT_EQ(storedTracks().size(), 3u);
        EXPECT_NE(storedBytes(), whole) << "the settings took the old value's place";
    }
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);

    // From the new form alone, the same queue.
    Watched w;
    signIn();
    EXPECT_EQ(fieldsOf(w.queue)[0], loaded[0]);
    EXPECT_EQ(fieldsOf(w.queue)[1], loaded[1]);
    EXPECT_TRUE(w.queue.isPaused());
    EXPECT_EQ(w.queue.simultaneousUploads(), 7);
}

TEST_F(Queue, ABurstOfStateChangesIsAllFoundByTheNextStart) {
    const std::vector<const wchar_t*> steps = {L"Initial", L"MetadataScanComplete", L"MatchInProgress",
                                               L"UploadInProgress", L"UploadSuccess", L"TrackSuccessful"};
    std::vector<std::string> expected;
    {
        Watched w;
        signIn();
        std::vector<boost::filesystem::path> paths;
        for (int i = 0; i < 40; ++i)
            paths.push_back("/m/" + std::to_string(i) + ".mp3");
        const std::vector<boost::shared_ptr<Track>> tracks = w.queue.addTracks(paths.begin(), paths.end());
        // Interleaved as three uploads report, each track stopping at its own step; then the
        // program ends at once.
        for (size_t step = 0; step < steps.size(); ++step) {
            for (size_t i = 0; i < tracks.size(); ++i) {
                // Track i stops at step i % 6: track 0 stays at Initial, track 5 reaches
                // TrackSuccessful and track 6 stops at Initial again. The 40 tracks thus leave
                // every one of the six states in the store.
                if (step <= i % steps.size()) {
                    std::lock_guard<TrackQueue::Lock> guard(w.queue.lock());
                    tracks[i]->setState(steps[step]);
                    tracks[i]->setProgress(static_cast<int32_t>(step * 10));
                }
            }
        }
        // Read from memory just before the queue goes away. No call flushes anything, so a state
        // still waiting to be written would be missing below.
        expected = pathsOf(w.queue);
    }
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    // The store stays in place, so the next start is played by a new queue that knows only what
    // was written.
    Watched w;
    signIn();
    EXPECT_EQ(pathsOf(w.queue), expected);
}
