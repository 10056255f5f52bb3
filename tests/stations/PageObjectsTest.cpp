// The stations module as the page sees it in a script context: its values before and after the
// catalogue arrives, the five functions with their refusals, and the personal lists' objects.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ScriptContext.h"
#include "StationsTestSupport.h"
#include "stations/ArtistDiscoveryJS.h"
#include "stations/RecentlyPlayedJS.h"
#include "stations/StationsApiObject.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Stations;

namespace {

// Stations whose titles sort otherwise than their keys, two of one title, an artist of a seed
// that two stations share, and a section without title.
const std::string kSections = R"({"sections":[
  {"sectionId":"allStations","sectionTitle":"Stations","categoryMapIds":["allStations","moods","missing"]},
  {"sectionId":"untitled","sectionTitle":"","categoryMapIds":["moods"]}],
 "categories":{
  "allStations":{"title":"All","categoryId":"allStations","stationMapIds":["k1","k2","k3","k4","ghost","k5"]},
  "moods":{"title":"Moods","categoryId":"moods","stationMapIds":["k3","k1"]},
  "empty":{"title":"Empty","categoryId":"empty","stationMapIds":[]}},
 "stations":{
  "k1":{"stationTitle":"Zebra Blues","stationImageUrl":"u","seed":{"type":"GENRE","seedId":"s9"}},
  "k2":{"stationTitle":"alpha","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"s2"}},
  "k3":{"stationTitle":"Beta Jazz","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"s3"}},
  "k4":{"stationTitle":"Beta Jazz","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"s9"}},
  "k5":{"stationTitle":"Anthem","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"s9"}}}})";

// Fixture whose native ApiObject stands in the script context as the global `Stations`, so the
// tests drive it with script text and compare the text that comes back. The environment is shared
// with the ApiObject, which lets a test answer its requests and move its clock from outside.
class PageObjects : public StationsTest::ScriptContextTest {
protected:
    void SetUp() override {
        // The base goes first because createJSObject below is handed m_context. TearDown undoes
        // the steps in reverse.
        ScriptContextTest::SetUp();
        StationsTest::loadTranslations();
        StationsTest::signIn("");
        api = new ApiObject(environment);
        setGlobal("Stations", api->createJSObject(nullptr, nullptr, m_context));
    }
    void TearDown() override {
        // The page's object goes before the native reference is dropped, and both go before the
        // base's own teardown.
        setGlobal("Stations", nullptr);
        api = nullptr;
        StationsTest::signIn("");
        ScriptContextTest::TearDown();
    }
    void load(const std::string& catalogue = kSections) {
        StationsTest::allowRequests();
        rapidjson::Document parsed = StationsTest::document(catalogue);
        // Answers by hand the latest request of the first client the environment made, under that
        // request's own id. front() and back() need a client and a request to exist, so requests
        // are allowed before this point.
        api->OnTamrelResponse(environment->clients.front()->requests.back().requestId, parsed, HTTPStatus::OK, 3600);
    }
    // The station keys of a list of station objects.
    std::string ids(const std::string& list) {
        // A key without a station is an undefined entry in the list. It is tested for first, since
        // reading stationId of undefined would throw, and it is spelled out so that its place in
        // the list can be checked.
        return run("(" + list + ").map(function (s) { return s === undefined ? 'undefined' : s.stationId; }).join()");
    }
    std::string thrown(const std::string& call) {
        // The outcome becomes one text, so a table can hold results and refusals alike: 'returned
        // undefined', 'returned null' or 'threw ' with the message. An object would only show as
        // '[object Object]', which is why callers ask for its stationId.
        return run("(function () { try { var r = " + call + "; return 'returned ' + r; } catch (e) { return 'threw ' + e.message; } })()");
    }

    // Declared first, so the store is built before the environment and the ApiObject and outlives
    // both.
    StationsTest::TestStore store;
    std::shared_ptr<StationsTest::ManualEnvironment> environment = std::make_shared<StationsTest::ManualEnvironment>();
    CefRefPtr<ApiObject> api;
};

TEST_F(PageObjects, BeforeTheCatalogueThePageSeesEmptyListsLoading) {
    // The names are sorted, so the order in which properties are defined does not matter, but one
    // added or taken away fails here. They are five values, five functions and three personal
    // lists.
    EXPECT_EQ(run("Object.keys(Stations).sort().join()"),
              "categories,changeCategory,discoverArtists,filterStationsByTitle,getRandomStation,hasArtistStation,"
              "popularWithNuvex,recentlyPlayed,recommendedForYou,sortStations,sortingState,state,stations");
    // run() gives an object back as JSON text and a string as it is, hence the braces here and the
    // bare "loaded" in the next test.
    EXPECT_EQ(run("Stations.state"), R"({"state":"loading"})");
    EXPECT_EQ(run("Stations.categories"), R"({"currentCategoryId":"allStations","list":[]})");
    EXPECT_EQ(run("Stations.stations"), R"({"list":[],"currentFilter":""})");
    EXPECT_EQ(run("Stations.popularWithNuvex"), R"({"list":[]})");
    EXPECT_EQ(run("Stations.sortingState"), R"({"sortingState":"Popularity","possibleSorts":["A-Z","Popularity"]})");
    for (const char* list : {"discoverArtists", "recentlyPlayed", "recommendedForYou"})
        EXPECT_EQ(run(std::string("Stations.") + list + ".data"), R"({"list":[]})") << list;
    EXPECT_EQ(thrown("Stations.getRandomStation()"), "threw noStations");
    // Two arguments are refused with incorrectArguments once a catalogue is there. Here the lack
    // of stations is reported instead, so it is checked before the arguments.
    EXPECT_EQ(thrown("Stations.hasArtistStation(1, 2)"), "threw noStations");
}

TEST_F(PageObjects, TheCatalogueFillsTheValuesInPlaceAndLoadedStays) {
    // The two objects are kept in script globals before the answer arrives. Reading them again
    // afterwards shows that the same objects were filled, so a page may hold on to them. The
    // closing 'kept' only gives run() a plain string to return.
    run("(state = Stations.state, categories = Stations.categories, 'kept')");
    TestSupport::RecordCatcher records;
    load();
    EXPECT_EQ(run("state.state"), "loaded");
    EXPECT_EQ(records.texts(QStringLiteral("StationsJS")).filter(QStringLiteral("Set stations state to: loaded")).size(), 1);
    // The key "missing" has no category, so it leaves an undefined entry, seen as the empty piece
    // after the last '+'. The section without title has neither title nor categories, and `|| []`
    // lets the script pass over it.
    EXPECT_EQ(run("categories.list.map(function (s) { return s.sectionTitle + ':' + "
                  "(s.sectionCategories || []).map(function (c) { return c && c.categoryId; }).join('+'); }).join()"),
              "Stations:allStations+moods+,undefined:");
    EXPECT_EQ(run("JSON.stringify(categories.list[1])"), "{}");
    EXPECT_EQ(records.events(QStringLiteral("invalid Section")).size(), 1u);
    // "ghost" names no station, yet its place is kept between k4 and k5 while neither a filter nor
    // the title sort is in force.
    EXPECT_EQ(ids("Stations.stations.list"), "k1,k2,k3,k4,undefined,k5");
    EXPECT_EQ(ids("Stations.popularWithNuvex.list"), "k1,k2,k3,k4,undefined,k5");

    // A later change that leaves nothing to show does not take "loaded" back.
    records.records();
    TestSupport::RecordCatcher later;
    // The empty data is set straight in the catalogue, without a request or an answer, and the
    // state object kept since before the load is read once more.
    api->getCatalogue().setStationsData(StationsData());
    EXPECT_EQ(run("state.state"), "loaded");
    EXPECT_TRUE(later.texts(QStringLiteral("StationsJS")).filter(QStringLiteral("Set stations state to")).isEmpty());
}

TEST_F(PageObjects, ChangeCategoryTakesOnlyAKnownCategoryWithStations) {
    load();
    // The rows run in order on one page, and each starts from the category the row before left. A
    // category without stations is no error but changes nothing. The second argument must be a
    // boolean when it is one of two; with a third argument the call is accepted.
    const struct {
        std::string call;
        std::string outcome;
        std::string category;  // current afterwards
    } cases[] = {
        {"Stations.changeCategory()", "threw incorrectChangeCategoryArguments", "allStations"},
        {"Stations.changeCategory(5)", "threw incorrectChangeCategoryArguments", "allStations"},
        {"Stations.changeCategory('moods', 'yes')", "threw incorrectChangeCategoryArguments", "allStations"},
        {"Stations.changeCategory('nowhere')", "threw invalidCategory", "allStations"},
        {"Stations.changeCategory('empty')", "returned undefined", "allStations"},
        {"Stations.changeCategory('moods')", "returned undefined", "moods"},
        {"Stations.changeCategory('allStations', true, 'anything')", "returned undefined", "allStations"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrown(c.call), c.outcome) << c.call;
        EXPECT_EQ(run("Stations.categories.currentCategoryId"), c.category) << c.call;
    }
    // The table ended on allStations, so this is a real change. The list then follows the order of
    // the category's own keys, k3 before k1, not that of the stations.
    run("Stations.changeCategory('moods')");
    EXPECT_EQ(ids("Stations.stations.list"), "k3,k1");
}

TEST_F(PageObjects, TheFilterIsClearedOnlyWhenAskedAndTheCategoryIsTaken) {
    load();
    run("Stations.filterStationsByTitle('JAZZ')");
    EXPECT_EQ(ids("Stations.stations.list"), "k3,k4");
    // Each row starts from the one before. The first moves to moods, where JAZZ leaves k3 of k3
    // and k1; the two calls after it fail to change the category, so their `true` clears nothing.
    // The last row names the category already current, and the filter is still cleared.
    const struct {
        std::string call;
        std::string filter;  // in force and shown afterwards
        std::string list;
    } cases[] = {
        // Three arguments read the first only: the filter stays.
        {"Stations.changeCategory('moods', true, 1)", "JAZZ", "k3"},
        {"Stations.changeCategory('nowhere', true)", "JAZZ", "k3"},
        {"Stations.changeCategory('empty', true)", "JAZZ", "k3"},
        {"Stations.changeCategory('allStations', false)", "JAZZ", "k3,k4"},
        {"Stations.changeCategory('allStations', true)", "", "k1,k2,k3,k4,undefined,k5"},
    };
    for (const auto& c : cases) {
        // The call goes through thrown() because the row with 'nowhere' throws; only what the page
        // shows afterwards matters here.
        thrown(c.call);
        EXPECT_EQ(run("Stations.stations.currentFilter"), c.filter) << c.call;
        EXPECT_EQ(ids("Stations.stations.list"), c.list) << c.call;
    }
}

TEST_F(PageObjects, TheFilterKeepsTitlesHoldingItInAnyCase) {
    load();
    // A filter replaces the one before instead of narrowing its result: "a" finds five stations
    // right after "BETA" found two. Any text leaves out the key without a station, as it has no
    // title to match, and the empty filter brings its place back.
    const struct {
        std::string filter;
        std::string list;
    } cases[] = {
        {"", "k1,k2,k3,k4,undefined,k5"}, {"BETA", "k3,k4"}, {"a", "k1,k2,k3,k4,k5"}, {"blues", "k1"}, {"polka", ""},
    };
    for (const auto& c : cases) {
        // Success returns null here, whereas changeCategory and sortStations return undefined.
        EXPECT_EQ(thrown("Stations.filterStationsByTitle('" + c.filter + "')"), "returned null") << c.filter;
        EXPECT_EQ(ids("Stations.stations.list"), c.list) << c.filter;
        // The filter is shown as the page spelled it, "BETA" and not "beta", although matching
        // ignores case.
        EXPECT_EQ(run("Stations.stations.currentFilter"), c.filter);
    }
    // The refusal bears the same message as that of changeCategory, and sortStations uses it too.
    EXPECT_EQ(thrown("Stations.filterStationsByTitle('a', 'b')"), "threw incorrectChangeCategoryArguments");
    EXPECT_EQ(thrown("Stations.filterStationsByTitle(3)"), "threw incorrectChangeCategoryArguments");
}

TEST_F(PageObjects, SortingByTitleIsStableAndAnyOtherSortKeepsTheCategorysOrder) {
    load();
    // Under "A-Z" the order is Anthem, Beta Jazz twice, Zebra Blues, alpha, since 'a' comes after
    // 'Z' in code units. The later rows get the category's order back, so sorting must not
    // overwrite it. An unknown name is accepted and shown as given.
    const struct {
        std::string sort;
        std::string shown;
        std::string list;
    } cases[] = {
        // Code unit by code unit: capitals first; equal titles keep their order; keys without a
        // station are left out.
        {"A-Z", "A-Z", "k5,k3,k4,k1,k2"},
        {"Popularity", "Popularity", "k1,k2,k3,k4,undefined,k5"},
        {"Most Recent", "Most Recent", "k1,k2,k3,k4,undefined,k5"},
        {"Anything", "Anything", "k1,k2,k3,k4,undefined,k5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrown("Stations.sortStations('" + c.sort + "')"), "returned undefined") << c.sort;
        EXPECT_EQ(run("Stations.sortingState.sortingState"), c.shown) << c.sort;
        EXPECT_EQ(ids("Stations.stations.list"), c.list) << c.sort;
    }
    EXPECT_EQ(thrown("Stations.sortStations()"), "threw incorrectChangeCategoryArguments");
    // A category change keeps "A-Z" and its possible sorts follow the category's own.
    run("Stations.sortStations('A-Z')");
    run("Stations.changeCategory('moods')");
    EXPECT_EQ(ids("Stations.stations.list"), "k3,k1");
    EXPECT_EQ(run("Stations.sortingState.possibleSorts"), R"(["A-Z","Popularity"])");
}

TEST_F(PageObjects, ARandomStationIsOneOfTheFirstFiftyOfAllStationsAndTheSameWithinASecond) {
    // Sixty artist stations, a0 to a59, so ten of them lie beyond the first fifty and must never
    // be chosen.
    load(StationsTest::catalogueText(60, 0));
    std::set<std::string> chosen;
    // The clock takes 2000 different seconds. With an even choice among fifty, each station is
    // expected about forty times, so one left out would point to a real gap and not to chance.
    for (int second = 0; second < 2000; ++second) {
        environment->seconds = 1700000000 + second;
        chosen.insert(run("Stations.getRandomStation().stationId"));
        EXPECT_EQ(run("Stations.getRandomStation().stationId"), run("Stations.getRandomStation().stationId"));
    }
    std::set<std::string> firstFifty;
    for (int i = 0; i < 50; ++i) firstFifty.insert("a" + std::to_string(i));
    // Equal sets check both sides: nothing from a50 on was chosen, and none of a0 to a49 was
    // missed.
    EXPECT_EQ(chosen, firstFifty);
}

TEST_F(PageObjects, ARandomStationOfAnEmptyAllStationsIsNothingRatherThanAFault) {
    // The catalogue does hold a station, only not in allStations. That separates this case from
    // the one before any catalogue, where the same call throws noStations.
    load(R"({"sections":[{"sectionId":"s"}],"categories":{"allStations":{"title":"All","categoryId":"allStations","stationMapIds":[]}},
             "stations":{"k1":{"stationTitle":"T","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"1"}}}})");
    EXPECT_EQ(thrown("Stations.getRandomStation()"), "returned undefined");
}

TEST_F(PageObjects, HasArtistStationFindsTheFirstArtistStationOfTheSeed) {
    load();
    // Seed s9 belongs to k1, k4 and k5. k1 is passed over because its seed is a GENRE, and k4
    // comes before k5. A seed nobody has gives undefined, not a refusal.
    const struct {
        std::string call;
        std::string outcome;
    } cases[] = {
        {"Stations.hasArtistStation('s9').stationId", "returned k4"},
        {"Stations.hasArtistStation('s3').stationId", "returned k3"},
        {"Stations.hasArtistStation('nobody')", "returned undefined"},
        {"Stations.hasArtistStation()", "threw incorrectArguments"},
        {"Stations.hasArtistStation('s9', 1)", "threw incorrectArguments"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrown(c.call), c.outcome) << c.call;
}

TEST_F(PageObjects, ThePersonalListsShowTheirStationsAndTakeTheirChanges) {
    load(StationsTest::catalogueText(9, 2));
    TestSupport::RecordCatcher records;
    // Nine artist stations can be offered, but the page is shown six of them.
    EXPECT_EQ(run("Stations.discoverArtists.data.list.length"), "6");
    // A row without event expects success and nothing logged under "none". The order matters
    // further down: the first row must be the first unknown key logged, and the last one dismisses
    // a1.
    const struct {
        std::string call;
        std::string outcome;
        const char* event;  // logged by the refusal
    } cases[] = {
        {"Stations.discoverArtists.dismiss('nowhere')", "threw unknownStationSeedId", "unknownStationSeedId"},
        {"Stations.discoverArtists.dismiss('a1', 'a2')", "threw incorrectArguments", "incorrectArguments"},
        {"Stations.recentlyPlayed.add(7)", "threw incorrectArguments", "incorrectArguments"},
        {"Stations.recentlyPlayed.add('nowhere')", "threw unknownStationSeedId", "unknownStationSeedId"},
        {"Stations.recentlyPlayed.addBySeedId('nobody')", "threw unknownStationSeedId", "unknownStationSeedId"},
        {"Stations.recentlyPlayed.remove('nowhere')", "threw unknownStationSeedId", "unknownStationSeedId"},
        {"Stations.recommendedForYou.refresh(1, 2)", "returned undefined", nullptr},
        {"Stations.discoverArtists.dismiss('a1')", "returned undefined", nullptr},
    };
    for (const auto& c : cases) {
        // One catcher for each call keeps its count apart from the other rows, while the outer one
        // goes on collecting for the checks after the loop.
        TestSupport::RecordCatcher refusals;
        EXPECT_EQ(thrown(c.call), c.outcome) << c.call;
        EXPECT_EQ(refusals.events(QString::fromLatin1(c.event ? c.event : "none")).size(), c.event ? 1u : 0u) << c.call;
    }
    EXPECT_EQ(records.events(QStringLiteral("unknownStationSeedId"))[0].metadata().value("id").toString(), "nowhere");
    EXPECT_EQ(records.events(QStringLiteral("unknownStationSeedId"))[0].component(), "ArtistDiscoveryJS");

    // The clock moves before each play, so the second has the later time and is listed first.
    environment->seconds += 1;
    run("Stations.recentlyPlayed.add('g1')");
    environment->seconds += 1;
    // "A3" is the seed's id and a3 the station's key; this call takes the former, add() the
    // latter.
    run("Stations.recentlyPlayed.addBySeedId('A3')");
    EXPECT_EQ(ids("Stations.recentlyPlayed.data.list"), "a3,g1");
    run("Stations.recentlyPlayed.remove('g1')");
    EXPECT_EQ(ids("Stations.recentlyPlayed.data.list"), "a3");
    // Eight of nine artist stations remain after the dismissal, enough for it to be kept and not
    // forgotten in a fresh start.
    EXPECT_EQ(run("Stations.discoverArtists.data.list.map(function (s) { return s.stationId; }).indexOf('a1')"), "-1");

    // The answer names 22 keys, 21 of them known but only eleven different. Twenty are shown, so
    // repeats are not merged and the list is cut at twenty.
    rapidjson::Document page = StationsTest::document(StationsTest::recsText(
        {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "g0", "g1", "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7",
         "a8", "g0", "nowhere"},
        ""));
    api->getRecommended().OnTamrelResponse(environment->clients.at(1)->requests.back().requestId, page, HTTPStatus::OK, 60);
    EXPECT_EQ(run("Stations.recommendedForYou.data.list.length"), "20");
}

TEST_F(PageObjects, AListObjectWhoseContextWentTouchesNothingOfIt) {
    load(StationsTest::catalogueText(9, 0));
    CefRefPtr<CefV8Context> gone = CefTestCreateScriptContext();
    ASSERT_TRUE(gone);
    // Kept by native code past its context, as a pending signal keeps it.
    CefRefPtr<ArtistDiscoveryJS> discovery = new ArtistDiscoveryJS(gone, &api->getArtistDiscovery(), &api->getCatalogue());
    CefRefPtr<RecentlyPlayedJS> recent = new RecentlyPlayedJS(gone, &api->getRecentlyPlayed(), &api->getCatalogue());
    // Both must have a script object before the context goes, or there would be nothing for the
    // changes below to touch.
    ASSERT_TRUE(discovery->getV8Object() && recent->getV8Object());
    CefTestReleaseScriptContext(gone);
    TestSupport::RecordCatcher records;
    // These changes reach the live page's list objects as well as the two whose context is gone;
    // the last check shows the live one updated.
    api->getArtistDiscovery().ignore(L"a1");
    api->getRecentlyPlayed().played(L"a2");
    EXPECT_TRUE(records.events(QStringLiteral("invalidContext")).empty());
    EXPECT_EQ(ids("Stations.recentlyPlayed.data.list"), "a2");
}

}  // namespace
