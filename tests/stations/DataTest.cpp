// The station catalogue model: the popular-artists category, image cache keys, the categories the
// personal lists add and remove, lookups that add nothing, and the script values it keeps per
// context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Json/ParsedJson.h"
#include "ScriptContext.h"
#include "StationsTestSupport.h"
#include "stations/Data.h"
#include "stations/StationsDataStates.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn::Stations;

namespace {

// Parses catalogue text into the form setStationsData takes. A parse failure is recorded with
// EXPECT, since ASSERT can't be used in a function that returns a value, so the test runs on with
// whatever was parsed.
StationsData catalogue(const std::string& text) {
    StationsData data;
    EXPECT_TRUE(parseStationsData(StationsTest::document(text), data)) << text;
    return data;
}

// Builds one member of the "stations" object, with every value derived from the key so that tests
// can work out what to expect. Key "a0" gives the title "Title a0", an image address ending in
// "a0.jpg" and the seed id "Sa0".
std::string station(const std::string& key, const char* type) {
    return "\"" + key + R"(":{"stationTitle":"Title )" + key + R"(","stationImageUrl":"https://images.tarsek.com/)" + key +
           R"(.jpg","seed":{"type":")" + type + R"(","seedId":"S)" + key + "\"}}";
}

// Sections [allStations: allStations, artistsAZ, moods], [genres: moods]; "allStations" lists a
// key without a station.
const std::string kCatalogue =
    R"({"sections":[{"sectionId":"allStations","sectionTitle":"All","categoryMapIds":["allStations","artistsAZ","moods"]},)"
    R"({"sectionId":"genres","sectionTitle":"Genres","categoryMapIds":["moods"]}],)"
    R"("categories":{"allStations":{"title":"All","categoryId":"allStations","stationMapIds":["g0","a1","ghost","a0"]},)"
    R"("artistsAZ":{"title":"A-Z","categoryId":"artistsAZ","foregroundImageUrl":"https://images.tarsek.com/az.jpg","stationMapIds":["a0","a1"]},)"
    R"("moods":{"title":"Moods","categoryId":"moods","stationMapIds":["g0"]}},)"
    R"("stations":{)" + station("a0", "ARTIST") + "," + station("a1", "ARTIST") + "," + station("g0", "GENRE") + "}}";

// Records each update the model signals, in order, so a test can check both which updates came and
// that no others did.
class DataTest : public ::testing::Test {
protected:
    void SetUp() override {
        StationsTest::loadTranslations();
        // Connected before the test body runs, so even the first load of a catalogue is recorded.
        connection = model.connect([this](UpdateType type) { updates.push_back(type); });
    }
    // Returns a copy, which a later change to the model leaves alone. A section index out of range
    // throws from at() instead of reading past the end.
    std::vector<StringImpl> sectionIds(size_t section) const { return model.getSections().at(section).categoryMapIds; }

    Data model;
    std::vector<UpdateType> updates;
    // Declared last and so destroyed first: the slot writes to updates through this, and must be
    // disconnected before updates and model go.
    boost::signals2::scoped_connection connection;
};

// "allStations" lists g0, a1, ghost, a0. Dropping g0, which is a GENRE station, and ghost, which
// has no station, leaves a1, a0. That is the reverse of the order "artistsAZ" itself lists, so the
// test can tell which list the new category was built from.
TEST_F(DataTest, APopularArtistsCategoryTakesThePlaceOfArtistsAZ) {
    model.setStationsData(catalogue(kCatalogue));
    // Swapping the category during a load is part of that load: one DataLoaded, and no
    // CategoriesChanged beside it.
    EXPECT_EQ(updates, std::vector<UpdateType>{DataLoaded});
    EXPECT_FALSE(model.hasCategory(L"artistsAZ"));
    const Category& popular = model.getCategory(L"popularArtists");
    EXPECT_EQ(popular.categoryId, L"popularArtists");
    EXPECT_EQ(popular.title, L"Popular Artists");
    EXPECT_EQ(popular.sortType, L"Popularity");
    EXPECT_EQ(popular.foregroundImageUrl, L"https://images.tarsek.com/az.jpg");
    // The artists of "allStations", in its order.
    EXPECT_EQ(popular.stationMapIds, (std::vector<StringImpl>{L"a1", L"a0"}));
    // Listed last where "artistsAZ" stood.
    EXPECT_EQ(sectionIds(0), (std::vector<StringImpl>{L"allStations", L"moods", L"popularArtists"}));
    // "genres" never listed "artistsAZ", so it doesn't gain the new category.
    EXPECT_EQ(sectionIds(1), std::vector<StringImpl>{L"moods"});
    // Looking a key up adds no station.
    EXPECT_EQ(model.getStations().size(), 3u);
    // "ghost" is listed but has no station, and building the popular category had to look it up.
    // An inserting lookup would have left an empty fourth station behind.
    EXPECT_FALSE(model.hasStation(L"ghost"));

    // Without "artistsAZ" there is nothing to replace, so no popular category appears even though
    // a0 is an artist.
    Data without;
    const std::string noAZ = R"({"sections":[{"sectionId":"s","categoryMapIds":["allStations"]}],)"
                             R"("categories":{"allStations":{"title":"All","categoryId":"allStations","stationMapIds":["a0"]}},)"
                             R"("stations":{)" + station("a0", "ARTIST") + "}}";
    without.setStationsData(catalogue(noAZ));
    EXPECT_FALSE(without.hasCategory(L"popularArtists"));
    EXPECT_EQ(without.getSections()[0].categoryMapIds, std::vector<StringImpl>{L"allStations"});
}

TEST_F(DataTest, EveryStationImageCarriesItsCacheKeyOncePerCatalogue) {
    model.setStationsData(catalogue(kCatalogue));
    // Loading the same text again would show a suffix added twice.
    model.setStationsData(catalogue(kCatalogue));
    for (const auto& entry : model.getStations()) {
        const std::wstring url = L"https://images.tarsek.com/" + entry.first + L".jpg";
        // The key is computed from the address without its suffix and from the seed id, here "S"
        // and the station's key.
        EXPECT_EQ(entry.second.stationImageUrl, url + L"?vorlyn-cache-key=" + stationImageCacheKey(url, L"S" + entry.first));
    }
    // The loop above calls stationImageCacheKey for its expected value too, so it can't notice a
    // change in the function. These literals pin the result: "stn_", the seed, an underscore and a
    // number that depends on the address and is 0 for an empty one.
    const struct {
        std::wstring url;
        std::wstring seed;
        std::wstring key;
    } keys[] = {
        {L"abc", L"42", L"stn_42_4216411921"},
        {L"", L"7", L"stn_7_0"},
        // A character beyond the Basic Multilingual Plane counts as its two UTF-16 code units.
        {L"\U0001F3B5", L"1", L"stn_1_3454188254"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(stationImageCacheKey(k.url, k.seed), k.key);
}

// Added before any catalogue, the category is only remembered: no update is sent and lookups don't
// find it. The load then puts it in, after the popular artists, under the single DataLoaded.
TEST_F(DataTest, AnAddedCategoryWaitsForACatalogueAndGoesLastInItsSectionOnce) {
    Category recent{L"Recently Played", L"recentlyPlayed", L"", L"Most Recent", {L"a0"}};
    model.addCategory(recent, L"allStations");
    EXPECT_TRUE(updates.empty());
    EXPECT_FALSE(model.hasCategory(L"recentlyPlayed"));

    model.setStationsData(catalogue(kCatalogue));
    EXPECT_EQ(updates, std::vector<UpdateType>{DataLoaded});
    EXPECT_EQ(model.getCategory(L"recentlyPlayed").stationMapIds, std::vector<StringImpl>{L"a0"});
    EXPECT_EQ(sectionIds(0), (std::vector<StringImpl>{L"allStations", L"moods", L"popularArtists", L"recentlyPlayed"}));

    // Added again it replaces the first, listed once.
    recent.stationMapIds = {L"a1", L"a0"};
    // Two equal additions in a row: the second changes nothing but still sends its own
    // CategoriesChanged, and must not list the identifier twice.
    model.addCategory(recent, L"allStations");
    model.addCategory(recent, L"allStations");
    EXPECT_EQ(updates, (std::vector<UpdateType>{DataLoaded, CategoriesChanged, CategoriesChanged}));
    EXPECT_EQ(model.getCategory(L"recentlyPlayed").stationMapIds, (std::vector<StringImpl>{L"a1", L"a0"}));
    EXPECT_EQ(sectionIds(0), (std::vector<StringImpl>{L"allStations", L"moods", L"popularArtists", L"recentlyPlayed"}));

    // A category of the catalogue's own identifier is replaced and moves last in each section.
    model.addCategory(Category{L"Mood", L"moods", L"", L"Popularity", {L"g0"}}, L"genres");
    EXPECT_EQ(model.getCategory(L"moods").title, L"Mood");
    // The call named only "genres", yet "moods" also moves in "allStations", from second place to
    // behind "recentlyPlayed", because that section listed it already.
    EXPECT_EQ(sectionIds(0), (std::vector<StringImpl>{L"allStations", L"popularArtists", L"recentlyPlayed", L"moods"}));
}

// The two removals differ in what they forget. removeCategory takes the category out of the
// current catalogue but keeps the record of its addition, so the next load brings it back.
// removeAddedCategory drops the record as well, so it stays away.
TEST_F(DataTest, ARemovedCategoryLeavesItsSectionsAndComesBackOnlyWhileRecorded) {
    model.addCategory(Category{L"Recent", L"recentlyPlayed", L"", L"Most Recent", {L"a0"}}, L"allStations");
    model.addCategory(Category{L"Recs", L"recommendedStations", L"", L"Popularity", {L"g0"}}, L"allStations");
    model.setStationsData(catalogue(kCatalogue));
    // Drops the DataLoaded of the set-up, leaving only what the removals send.
    updates.clear();

    // An unknown identifier removes nothing and so must not signal a change.
    model.removeCategory(L"nowhere");
    EXPECT_TRUE(updates.empty());
    model.removeCategory(L"recentlyPlayed");
    model.removeAddedCategory(L"recommendedStations");
    EXPECT_EQ(updates, (std::vector<UpdateType>{CategoriesChanged, CategoriesChanged}));
    EXPECT_FALSE(model.hasCategory(L"recentlyPlayed"));
    EXPECT_EQ(sectionIds(0), (std::vector<StringImpl>{L"allStations", L"moods", L"popularArtists"}));

    // The next catalogue shows the one still recorded, once.
    model.setStationsData(catalogue(kCatalogue));
    EXPECT_TRUE(model.hasCategory(L"recentlyPlayed"));
    EXPECT_FALSE(model.hasCategory(L"recommendedStations"));
    EXPECT_EQ(sectionIds(0), (std::vector<StringImpl>{L"allStations", L"moods", L"popularArtists", L"recentlyPlayed"}));
}

TEST_F(DataTest, ACategoryForASectionTheCatalogueLacksIsLoggedAndLeftOut) {
    model.setStationsData(catalogue(kCatalogue));
    // Created after the load, so it catches only what the failed addition logs.
    TestSupport::RecordCatcher records;
    model.addCategoryToSection(Category{L"X", L"x", L"", L"Popularity", {}}, L"nowhere");
    EXPECT_FALSE(model.hasCategory(L"x"));
    const auto logged = records.events(QStringLiteral("failedToAddCategory"));
    // Stops the test here if the count is wrong, since the lines below index the first record.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].component(), "StationsData");
    EXPECT_EQ(logged[0].metadata().value(QStringLiteral("newCategory")).toString(), "x");
    EXPECT_EQ(logged[0].metadata().value(QStringLiteral("sectionId")).toString(), "nowhere");
}

TEST_F(DataTest, LookupsOfWhatTheCatalogueLacksAnswerEmpty) {
    EXPECT_TRUE(model.getAllStationIds().empty());
    EXPECT_TRUE(model.getCategory(L"allStations").categoryId.empty());
    model.setStationsData(catalogue(kCatalogue));
    // The identifiers come back as the catalogue lists them, including "ghost", so a caller can't
    // assume that each one has a station.
    EXPECT_EQ(model.getAllStationIds(), (std::vector<StringImpl>{L"g0", L"a1", L"ghost", L"a0"}));
    EXPECT_EQ(model.getStationKeyBySeedId(L"Sa1"), L"a1");
    EXPECT_EQ(model.getStationKeyBySeedId(L"none"), L"");
    EXPECT_TRUE(model.getCategory(L"nowhere").stationMapIds.empty());
    // Still g0, a1 and a0: the failed lookups above inserted nothing.
    EXPECT_EQ(model.getStations().size(), 3u);
}

// Adds a model to the script context fixture. A context has to be handed to addContext before the
// model holds values for it.
class DataValuesTest : public StationsTest::ScriptContextTest {
protected:
    Data model;
};

TEST_F(DataValuesTest, EachContextHasItsStationAndCategoryObjects) {
    model.setStationsData(catalogue(kCatalogue));
    model.addContext(m_context);
    const V8Data& values = model.getV8Data();
    ASSERT_TRUE(values.validContext(m_context));
    setGlobal("a0", values.getStationValues(m_context).at(L"a0"));
    setGlobal("moods", values.getCategoryValues(m_context).at(L"moods"));
    // Comparing the whole text pins member names and their order. The image address is read from
    // the model because it carries the cache key by now.
    EXPECT_EQ(run("a0"), R"({"stationId":"a0","stationTitle":"Title a0","stationSubTitle":"","stationImageUrl":")" +
                             model.getStations().at(L"a0").stationImageUrl.toUtf8() +
                             R"(","seed":{"type":"ARTIST","seedId":"Sa0"}})");
    EXPECT_EQ(run("moods"), R"({"title":"Moods","categoryId":"moods"})");

    // A limit of 0 gives an empty array, not an unlimited one, while leaving the argument out
    // takes every identifier. A key without a station keeps its place as undefined, so in "some"
    // a1 stays at index 2, matching the list passed in. A limit of 2 cuts the three identifiers to
    // two entries.
    setGlobal("none", values.makeStationArray({L"a0", L"a1"}, m_context, 0));
    setGlobal("some", values.makeStationArray({L"a0", L"ghost", L"a1"}, m_context));
    setGlobal("cut", values.makeStationArray({L"a0", L"ghost", L"a1"}, m_context, 2));
    EXPECT_EQ(run("[none.length, some.length, some[0] === a0, some[1] === undefined, some[2].stationId, cut.length].join()"),
              "0,3,true,true,a1,2");

    // A new catalogue makes new objects; those handed out keep what they showed.
    model.setStationsData(catalogue(kCatalogue));
    // values is still the reference taken before the reload, and the context wasn't added again:
    // loading a catalogue refills the contexts already known.
    setGlobal("later", values.getStationValues(m_context).at(L"a0"));
    EXPECT_EQ(run("[later === a0, later.stationId, a0.stationTitle].join()"), "false,a0,Title a0");
}

TEST_F(DataValuesTest, ANewContextOfTheFrameTakesItsEntryAndAnOldOnesReleaseLeavesIt) {
    model.setStationsData(catalogue(kCatalogue));
    model.addContext(m_context);
    setGlobal("first", model.getV8Data().getStationValues(m_context).at(L"a0"));
    // Adding the same context again keeps its objects, so script comparing them by identity still
    // sees the same ones.
    model.addContext(m_context);
    setGlobal("again", model.getV8Data().getStationValues(m_context).at(L"a0"));
    EXPECT_EQ(run("first === again"), "true");

    // A test context has no frame: a second one stands for the frame's next page.
    CefRefPtr<CefV8Context> next = CefTestCreateScriptContext();
    ASSERT_TRUE(next);
    model.addContext(next);
    // Counts the records of the three calls below, each made with the replaced context.
    TestSupport::RecordCatcher records;
    EXPECT_FALSE(model.getV8Data().validContext(m_context));
    EXPECT_TRUE(model.getV8Data().getStationValues(m_context).empty());
    // For a context that is no longer valid the result is null, which callers must tell apart from
    // the empty array a limit of 0 gives.
    EXPECT_EQ(model.getV8Data().makeStationArray({L"a0"}, m_context), nullptr);
    EXPECT_EQ(records.events(QStringLiteral("invalidContext")).size(), 3u);

    // The old page's release can arrive after the new page has taken the entry. It must be matched
    // against the context itself, or it would wipe the new page's values.
    model.removeContext(m_context);
    EXPECT_TRUE(model.getV8Data().validContext(next));
    EXPECT_EQ(model.getV8Data().getStationValues(next).size(), 3u);
    model.removeContext(next);
    EXPECT_FALSE(model.getV8Data().validContext(next));
    EXPECT_TRUE(model.getV8Data().getCategoryValues(next).empty());
    // This test created the context, so it releases it, after the model has let go of it.
    CefTestReleaseScriptContext(next);
}

}  // namespace
