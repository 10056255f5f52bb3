// The customer's artist-discovery and recently played lists: what they offer and keep, their
// limits, their stored form per customer, a change of customer, and changes made while the new
// customer's stored value is still loading.
#include <gtest/gtest.h>

#include <boost/serialization/map.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Json/ParsedJson.h"
#include "StationsTestSupport.h"
#include "stations/ArtistDiscovery.h"
#include "stations/RecentlyPlayed.h"
#include "stations/StationsDataStates.h"
#include "support/ByteChanges.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Stations;
using StationsTest::ManualEnvironment;
using StationsTest::TestStore;

namespace {

// What a stored list holds, read back as any reader of the stored bytes would, with the class
// version the bytes give.
struct StoredDismissals {
    // Station key to the second of its dismissal.
    std::map<StringImpl, int64_t> dismissed;
    // Any value but 1 would do: it stays when serialize() is never reached, and the version checks
    // then fail.
    unsigned version = 99;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int v) {
        // On loading, the library passes the version found in the bytes; on saving, the one
        // declared below for the class.
        version = v;
        archive& dismissed;
    }
};

// The same for a history, which pairs station and time and can be read from either side: by
// station_id for one station's time, by play_time for the order shown.
struct StoredHistory {
    RecentlyPlayed::History history;
    unsigned version = 99;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int v) {
        version = v;
        archive& history;
    }
};

}  // namespace

// These macros specialize library templates, so they stand outside the unnamed namespace and
// before the first use of the types. Without them the version would be 0, while the stored lists
// are expected to bear 1. Without tracking, no object addresses are followed, so local values can
// be saved freely.
BOOST_CLASS_VERSION(StoredDismissals, 1)
BOOST_CLASS_TRACKING(StoredDismissals, boost::serialization::track_never)
BOOST_CLASS_VERSION(StoredHistory, 1)
BOOST_CLASS_TRACKING(StoredHistory, boost::serialization::track_never)

namespace {

// Reads bytes taken from the store into one of the structs above. The key merely completes the
// item; nothing is looked up under it. The result of the read is not reported, so a caller sees a
// failure by the version or the contents.
template <class T>
T read(const std::vector<char>& bytes) {
    T value;
    StorageItem(StorageKey::fromText("*.t.t.t"), bytes).readObject(value);
    return value;
}

// The counterpart of read(), used to place a value in the store before a customer signs in. It
// goes through StorageItem too, so the bytes have the form that the lists expect.
template <class T>
std::vector<char> bytesOf(const T& value) {
    StorageItem item(StorageKey::fromText("*.t.t.t"));
    item.writeObject(value);
    return item.data;
}

// EXPECT_TRUE and not ASSERT_TRUE, as the latter returns without a value and cannot be used in a
// function that returns one.
StationsData catalogue(int artists, int genres) {
    StationsData data;
    EXPECT_TRUE(parseStationsData(StationsTest::document(StationsTest::catalogueText(artists, genres)), data));
    return data;
}

// Takes a copy, so the caller's order is untouched. The offered stations come shuffled, and
// sorting makes them comparable while a key listed twice would still show.
std::vector<std::wstring> sorted(std::vector<StringImpl> keys) {
    std::sort(keys.begin(), keys.end());
    return std::vector<std::wstring>(keys.begin(), keys.end());
}

// Keys from `from` up to but not including `to`: artists(0, 8) is a0 to a7. They are sorted as
// texts, like the result of sorted(), which matters from ten on, where "a10" comes before "a2".
std::vector<std::wstring> artists(int from, int to) {
    std::vector<std::wstring> keys;
    for (int i = from; i < to; ++i) keys.push_back(L"a" + std::to_wstring(i));
    std::sort(keys.begin(), keys.end());
    return keys;
}

class PersonalLists : public ::testing::Test {
protected:
    // The customer signed in is not part of the fixture, so it is reset on both sides and no test
    // inherits that of another.
    void SetUp() override { StationsTest::signIn(""); }
    void TearDown() override { StationsTest::signIn(""); }

    // Store, environment and model belong to the base, so they are destroyed after the lists in
    // the derived fixtures, which hold a pointer to the model.
    TestStore store;
    std::shared_ptr<ManualEnvironment> environment = std::make_shared<ManualEnvironment>();
    Data model;
};

class Discovery : public PersonalLists {
protected:
    // Both lists get the same model and environment, and neither is handed the other.
    ArtistDiscovery discovery{&model, environment};
    RecentlyPlayed recent{&model, environment};
    int changes = 0;
    // Last member on purpose: it is disconnected first, before the counter and the list it listens
    // to are gone.
    boost::signals2::scoped_connection counter = discovery.connect([this] { ++changes; });
};

TEST_F(Discovery, OffersTheArtistStationsNeitherDismissedNorRecentlyPlayedInAnOrderOfTheSecond) {
    StationsTest::signIn("TSKCUSTOMER1");
    model.setStationsData(catalogue(8, 3));
    EXPECT_EQ(sorted(discovery.discoveryStations()), artists(0, 8));
    // A copy, since rebuild() may replace the list that it is compared with.
    const std::vector<StringImpl> first = discovery.discoveryStations();
    discovery.rebuild();
    EXPECT_EQ(discovery.discoveryStations(), first) << "the same second shuffles the same way";

    // One play and one dismissal leave six of eight, which is just enough for the dismissal to be
    // kept. The play takes effect only with the rebuild that follows.
    recent.played(L"a3");
    discovery.ignore(L"a5");
    discovery.rebuild();
    std::vector<std::wstring> expected = artists(0, 8);
    expected.erase(std::remove_if(expected.begin(), expected.end(), [](const std::wstring& k) { return k == L"a3" || k == L"a5"; }),
                   expected.end());
    EXPECT_EQ(sorted(discovery.discoveryStations()), expected);

    // A play after the last rebuild leaves the offered list as it is.
    recent.played(L"a1");
    EXPECT_EQ(sorted(discovery.discoveryStations()), expected);

    // Counts from here, so that the catalogue without artist stations is seen to cause exactly one
    // signal.
    changes = 0;
    model.setStationsData(catalogue(0, 3));
    EXPECT_TRUE(discovery.discoveryStations().empty());
    EXPECT_EQ(changes, 1);
}

TEST_F(Discovery, FewerThanSixLeftStartsOverAndForgetsEveryDismissal) {
    // With seven artists the first dismissal leaves six and is kept; a second would leave five, so
    // all seven are offered again and nothing stays dismissed. With five the list is short from
    // the start, so each dismissal starts over, two of them twice. That holds even for a key
    // nobody offers.
    const struct {
        int artists;
        std::vector<std::wstring> dismissed;
        size_t offered;  // after the last dismissal
        size_t kept;     // dismissals kept
        size_t resets;
    } cases[] = {
        {7, {L"a0"}, 6, 1, 0},
        {7, {L"a0", L"a1"}, 7, 0, 1},
        {6, {L"a0"}, 6, 0, 1},
        {5, {L"a0"}, 5, 0, 1},
        {5, {L"a0", L"a1"}, 5, 0, 2},
        // A key nobody offers is recorded, unless the list is already short.
        {8, {L"elsewhere"}, 8, 1, 0},
        {5, {L"elsewhere"}, 5, 0, 1},
    };
    int customer = 0;
    for (const auto& c : cases) {
        // A customer of its own for each case, so each starts with nothing stored.
        const std::string id = "TSKCASE" + std::to_string(++customer);
        Data caseModel;
        ArtistDiscovery list(&caseModel, environment);
        // The list exists before the sign-in, so it learns of the customer from the change itself,
        // and the catalogue follows.
        StationsTest::signIn(id);
        caseModel.setStationsData(catalogue(c.artists, 1));
        // Made after the setup, so only the dismissals of this case are counted; each fresh start
        // logs one "ignore" event.
        TestSupport::RecordCatcher records;
        for (const std::wstring& key : c.dismissed)
            list.ignore(key);
        EXPECT_EQ(list.discoveryStations().size(), c.offered) << c.artists << " " << c.dismissed.size();
        // Where the list started over, the value is still stored, with no dismissals in it.
        const StoredDismissals stored = read<StoredDismissals>(store.stored(id + ".stations.discovery.obj"));
        EXPECT_EQ(stored.dismissed.size(), c.kept) << c.artists << " " << c.dismissed.size();
        EXPECT_EQ(stored.version, 1u);
        EXPECT_EQ(records.events(QStringLiteral("ignore")).size(), c.resets) << c.artists << " " << c.dismissed.size();
    }
}

TEST_F(Discovery, DismissalsAreKeptPerCustomerWithTheirTime) {
    model.setStationsData(catalogue(8, 0));
    StationsTest::signIn("TSKCUSTOMER1");
    environment->seconds = 1700000123;
    discovery.ignore(L"a2");
    StoredDismissals stored = read<StoredDismissals>(store.stored("TSKCUSTOMER1.stations.discovery.obj"));
    // The time stored is the environment's clock in seconds at the moment of the dismissal.
    EXPECT_EQ(stored.dismissed, (std::map<StringImpl, int64_t>{{L"a2", 1700000123}}));

    // Another customer starts without the first one's dismissals, and keeps their own.
    StationsTest::signIn("TSKCUSTOMER2");
    EXPECT_EQ(sorted(discovery.discoveryStations()), artists(0, 8));
    discovery.ignore(L"a4");
    stored = read<StoredDismissals>(store.stored("TSKCUSTOMER2.stations.discovery.obj"));
    // Only a4 is stored: had a2 been carried over from the first customer, it would be written
    // here as well.
    EXPECT_EQ(stored.dismissed, (std::map<StringImpl, int64_t>{{L"a4", 1700000123}}));

    // Back again, the first customer's dismissal is loaded and leaves the list at once.
    StationsTest::signIn("TSKCUSTOMER1");
    std::vector<std::wstring> expected = artists(0, 8);
    expected.erase(std::find(expected.begin(), expected.end(), L"a2"));
    EXPECT_EQ(sorted(discovery.discoveryStations()), expected);
}

TEST_F(Discovery, ADismissalWhileTheStoredOnesLoadIsMergedIntoThemNotWrittenOverThem) {
    model.setStationsData(catalogue(8, 0));
    store.put("TSKCUSTOMER1.stations.discovery.obj", bytesOf(StoredDismissals{{{L"a1", 100}, {L"a3", 300}}}));
    // The hold must precede the sign-in, which starts the load; it then stays pending until
    // release().
    store.hold();
    StationsTest::signIn("TSKCUSTOMER1");
    environment->seconds = 500;
    // a3 is dismissed already in the stored value, with an older time, so the merge has to decide
    // between 300 and 500; a5 is new to it.
    discovery.ignore(L"a3");
    discovery.ignore(L"a5");
    EXPECT_EQ(read<StoredDismissals>(store.stored("TSKCUSTOMER1.stations.discovery.obj")).dismissed.size(), 2u)
        << "nothing is written before the stored value was read";
    store.release();
    // The newer time wins for a3, a1 comes from the store unchanged, and a5 is added.
    EXPECT_EQ(read<StoredDismissals>(store.stored("TSKCUSTOMER1.stations.discovery.obj")).dismissed,
              (std::map<StringImpl, int64_t>{{L"a1", 100}, {L"a3", 500}, {L"a5", 500}}));
    // Five stations are left, fewer than six, and still the list does not start over: dismissals
    // merged on a load are kept, and the limit does not wipe them.
    EXPECT_EQ(sorted(discovery.discoveryStations()), (std::vector<std::wstring>{L"a0", L"a2", L"a4", L"a6", L"a7"}));
}

TEST_F(Discovery, AStoredValueThatCannotBeReadIsPurgedAndTheNewDismissalsKept) {
    model.setStationsData(catalogue(8, 0));
    store.put("TSKCUSTOMER1.stations.discovery.obj", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'});
    store.hold();
    StationsTest::signIn("TSKCUSTOMER1");
    // Made while the unreadable value is still pending, so the list must keep it through the
    // failed read.
    discovery.ignore(L"a5");
    // The read fails during release(), so the catcher has to be in place before it.
    TestSupport::RecordCatcher records;
    store.release();
    EXPECT_EQ(records.events(QStringLiteral("unable to de-serialize item")).size(), 1u);
    EXPECT_EQ(read<StoredDismissals>(store.stored("TSKCUSTOMER1.stations.discovery.obj")).dismissed,
              (std::map<StringImpl, int64_t>{{L"a5", environment->seconds}}));
}

class History : public PersonalLists {
protected:
    // The keys in the order the list gives them, most recent first, as plain strings that can be
    // compared and printed.
    std::vector<std::wstring> ids() const {
        const std::vector<StringImpl> keys = recent.stationIds();
        return std::vector<std::wstring>(keys.begin(), keys.end());
    }
    // What the store holds for a customer, as opposed to ids(), which shows the list in memory.
    StoredHistory stored(const char* customer = "TSKCUSTOMER1") {
        return read<StoredHistory>(store.stored(std::string(customer) + ".stations.recent.obj"));
    }
    RecentlyPlayed recent{&model, environment};
    int changes = 0;
    boost::signals2::scoped_connection counter = recent.connect([this] { ++changes; });
};

TEST_F(History, KeepsTheFiftyMostRecentPlaysMostRecentFirst) {
    StationsTest::signIn("TSKCUSTOMER1");
    // Fifty-one stations, one second apart, s0 to s50: one more than is kept, so s0, the oldest,
    // falls out.
    for (int i = 0; i < 51; ++i) {
        ++environment->seconds;
        recent.played(L"s" + std::to_wstring(i));
    }
    std::vector<std::wstring> expected;
    for (int i = 50; i >= 1; --i) expected.push_back(L"s" + std::to_wstring(i));
    EXPECT_EQ(ids(), expected);
    EXPECT_EQ(stored().history.size(), 50u);
    EXPECT_EQ(stored().version, 1u);

    // A station played again has one entry, first.
    ++environment->seconds;
    recent.played(L"s7");
    EXPECT_EQ(ids().front(), L"s7");
    EXPECT_EQ(ids().size(), 50u);

    // Two plays in one second share the time and are both kept.
    ++environment->seconds;
    // Both are new to a full history, so the two oldest plays make room and the size stays fifty.
    recent.played(L"x");
    recent.played(L"y");
    EXPECT_EQ(ids().size(), 50u);
    // at() throws for a station that is not there, so a lost play fails the test here too.
    EXPECT_EQ(stored().history.by<RecentlyPlayed::station_id>().at(L"x"), environment->seconds);
    EXPECT_EQ(stored().history.by<RecentlyPlayed::station_id>().at(L"y"), environment->seconds);
}

TEST_F(History, ShowsItselfAsACategoryUntilItsLastStationGoes) {
    StationsTest::signIn("TSKCUSTOMER1");
    model.setStationsData(catalogue(3, 1));
    ++environment->seconds;
    recent.played(L"a1");
    ++environment->seconds;
    recent.played(L"g0");
    const Category& category = model.getCategory(L"recentlyPlayed");
    EXPECT_EQ(category.sortType, L"Most Recent");
    // g0 was played last and comes first, the same order as in the history.
    EXPECT_EQ(category.stationMapIds, (std::vector<StringImpl>{L"g0", L"a1"}));
    // The category is added behind those the first section already has, which keep their order.
    EXPECT_EQ(model.getSections()[0].categoryMapIds,
              (std::vector<StringImpl>{L"allStations", L"popularArtists", L"recentlyPlayed"}));

    TestSupport::RecordCatcher records;
    changes = 0;
    // A station that is not in the history is only logged. No signal goes out, as nothing changed.
    recent.remove(L"a9");
    EXPECT_EQ(records.events(QStringLiteral("stationId not found in history")).size(), 1u);
    EXPECT_EQ(records.events(QStringLiteral("stationId not found in history"))[0].metadata().value("stationId").toString(), "a9");
    EXPECT_EQ(changes, 0);

    // The category stays while g0 is left. Removing that too takes away both the category and its
    // key in the section, as a key left behind would name a category that is gone.
    recent.remove(L"a1");
    recent.remove(L"g0");
    EXPECT_FALSE(model.hasCategory(L"recentlyPlayed"));
    EXPECT_EQ(model.getSections()[0].categoryMapIds, (std::vector<StringImpl>{L"allStations", L"popularArtists"}));
    // The emptied history is written to the store, so the removed stations do not return with the
    // next load.
    EXPECT_TRUE(stored().history.empty());
}

TEST_F(History, ANewCatalogueDropsTheStationsItLacks) {
    StationsTest::signIn("TSKCUSTOMER1");
    model.setStationsData(catalogue(3, 0));
    // "gone" is in no catalogue, yet played() records it; only the page's object refuses unknown
    // keys.
    for (const wchar_t* key : {L"a0", L"a2", L"gone"}) {
        ++environment->seconds;
        recent.played(key);
    }
    model.setStationsData(StationsData());  // no stations: the history stays
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"gone", L"a2", L"a0"}));
    // This catalogue has a0 and a1 only, so a2 and "gone" are dropped, in the store as well as in
    // memory.
    model.setStationsData(catalogue(2, 0));
    EXPECT_EQ(ids(), std::vector<std::wstring>{L"a0"});
    EXPECT_EQ(stored().history.size(), 1u);
}

TEST_F(History, AStoredHistoryLoadsInOrderAndIsTrimmedAndStoredAgain) {
    // Fifty-five plays, two to a second by integer division: s0 and s1 at 1000, s2 and s3 at 1001,
    // up to s54 alone at 1027.
    StoredHistory many;
    for (int i = 0; i < 55; ++i)
        many.history.insert(RecentlyPlayed::History::value_type(L"s" + std::to_wstring(i), 1000 + i / 2));
    store.put("TSKCUSTOMER1.stations.recent.obj", bytesOf(many));
    StationsTest::signIn("TSKCUSTOMER1");
    std::vector<std::wstring> expected;
    // The expected order is read from the container itself, which also settles that of equal
    // times. The cut at fifty falls between s4 and s5, both at 1002, so a different order of ties
    // would keep the wrong one.
    for (const auto& play : many.history.by<RecentlyPlayed::play_time>()) expected.push_back(play.second);
    expected.resize(50);
    EXPECT_EQ(ids(), expected) << "equal times keep their order";
    // Loading alone writes the trimmed history back; no play is needed for it.
    EXPECT_EQ(stored().history.size(), 50u);
}

TEST_F(History, AnotherCustomerStartsFromTheirOwnHistoryAndPlaysDuringTheLoadAreMerged) {
    model.setStationsData(catalogue(4, 0));
    StationsTest::signIn("TSKCUSTOMER1");
    ++environment->seconds;
    recent.played(L"a0");

    StoredHistory theirs;
    theirs.history.insert(RecentlyPlayed::History::value_type(L"a1", 10));
    theirs.history.insert(RecentlyPlayed::History::value_type(L"a2", 20));
    store.put("TSKCUSTOMER2.stations.recent.obj", bytesOf(theirs));
    store.hold();
    StationsTest::signIn("TSKCUSTOMER2");
    // The old history goes with the change of customer, not when the new one's value arrives.
    EXPECT_TRUE(ids().empty()) << "the first customer's history went";
    EXPECT_FALSE(model.hasCategory(L"recentlyPlayed"));
    // Set between the two stored times 10 and 20, so that the merge must order by time and not by
    // which play came in last.
    environment->seconds = 15;
    recent.played(L"a1");
    recent.played(L"a3");
    EXPECT_EQ(stored("TSKCUSTOMER2").history.size(), 2u) << "nothing is written before the stored value was read";
    store.release();
    // a2 stays first with 20. a1 takes the new time 15 in place of 10 and has one entry, and a3,
    // played in the same second after it, follows.
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"a2", L"a1", L"a3"}));
    EXPECT_EQ(stored("TSKCUSTOMER2").history.size(), 3u);
    EXPECT_EQ(model.getCategory(L"recentlyPlayed").stationMapIds.size(), 3u);
    EXPECT_EQ(stored("TSKCUSTOMER1").history.size(), 1u);

    // A customer without a stored history shows none, and no category of another one.
    StationsTest::signIn("TSKCUSTOMER3");
    EXPECT_TRUE(ids().empty());
    // A new catalogue must not bring back the category from an earlier customer's plays.
    model.setStationsData(catalogue(4, 0));
    EXPECT_FALSE(model.hasCategory(L"recentlyPlayed"));
}

TEST_F(History, EveryStoredHistoryWithOneByteChangedIsReadOrPurged) {
    // Plays of equal times in an order their keys do not give, so that the value ends with node
    // references to check.
    StoredHistory written;
    for (const wchar_t* station : {L"s2", L"s0", L"s1"})
        written.history.insert(RecentlyPlayed::History::value_type(station, 1000));
    written.history.insert(RecentlyPlayed::History::value_type(L"s3", 2000));
    const std::vector<char> valid = bytesOf(written);
    int customer = 0;
    size_t read = 0;
    for (const TestSupport::ByteChange& change : TestSupport::singleByteChanges(valid)) {
        SCOPED_TRACE(change.name());
        // A customer of its own for each changed value, so what is loaded comes from these bytes
        // alone and not from a history repaired or purged before.
        const std::string id = "TSKBYTE" + std::to_string(++customer);
        store.put(id + ".stations.recent.obj", change.bytes);
        TestSupport::RecordCatcher records;
        // The sign-in loads the value put there just before; the catcher is already listening.
        StationsTest::signIn(id);
        const size_t refusals = records.events(QStringLiteral("unable to de-serialize item")).size();
        // One load may refuse the value once. Whether it does depends on the byte changed, so both
        // outcomes are accepted here.
        EXPECT_LE(refusals, 1u);
        if (refusals == 1) {
            EXPECT_TRUE(ids().empty()) << "a refused history leaves none";
        }
        // Adds one for a value that was read. The sum keeps the test from passing if every changed
        // value were refused.
        read += refusals == 0;
    }
    EXPECT_GT(read, 0u) << "changes in the texts and times are read as other stations and times";
}

TEST_F(History, PlaysOfEqualTimesComeBackInTheOrderTheyWereStored) {
    StoredHistory written;
    for (const wchar_t* station : {L"s2", L"s0", L"s1", L"s4"})
        written.history.insert(RecentlyPlayed::History::value_type(station, 1000));
    written.history.insert(RecentlyPlayed::History::value_type(L"s3", 2000));
    store.put("TSKCUSTOMER1.stations.recent.obj", bytesOf(written));
    StationsTest::signIn("TSKCUSTOMER1");
    // s3 has the latest time and leads. The others keep the order of their insertion, which
    // differs from that of their keys, s0, s1, s2, s4, so the order must survive both writing and
    // reading.
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"s3", L"s2", L"s0", L"s1", L"s4"}));
}

}  // namespace
