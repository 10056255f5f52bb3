// The station catalogue and the station recommendations as their parse states take them: which
// answers are accepted, what the records hold, and the station widget chosen; each through a
// document replayed and through the text read without one.
#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

#include "Json/ParsedJson.h"
#include "Util/src/CodeUnitHash.h"
#include "Json/StateStackHandler.h"
#include "stations/StationsDataStates.h"
#include "stations/StationsRecStates.h"

using namespace Vorlyn::Stations;

namespace {

// Runs a catalogue through one of the two parseStationsData overloads. The text route's read
// result is dropped, so callers learn just accepted or not; a test that must tell bad JSON from
// refused content calls the overload itself.
bool parseCatalogue(const std::string& text, StationsData& data, bool viaDocument) {
    if (viaDocument)
        return parseStationsData(StationsTest::document(text), data);
    rapidjson::ParseResult read;
    return parseStationsData(text, data, read);
}

// A complete catalogue with `edit` put in place of the marker "@" (one member of station s1).
std::string catalogueWith(const std::string& station, const std::string& category = R"("title":"C","categoryId":"c1","stationMapIds":["s1"])",
                          const std::string& rest = "") {
    // Each argument is a bare member list; its braces are written here. `rest` lands behind the
    // closing brace of "stations", so it has to bring its own leading comma, as `,"w":[[]]` does.
    // Swapping one argument leaves the other parts well formed, so the verdict hangs on the
    // swapped part.
    return R"({"sections":[{"sectionId":"allStations","sectionTitle":"All","categoryMapIds":["c1"]}],)"
           R"("categories":{"c1":{)" + category + R"(}},"stations":{"s1":{)" + station + "}}" + rest + "}";
}

const std::string kStation = R"("stationTitle":"T","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"7"})";

TEST(StationsParse, ACatalogueIsTakenOnlyWhole) {
    // Cases that break the sections or a whole map spell out the full document, since
    // catalogueWith fixes those. References are not checked: a section and a category naming
    // "nowhere" pass. The last two cases bound what a repeated identifier may do: a complete
    // station followed by an object with just a title is refused, and so is a category whose list
    // is filled twice, ["s"] and then ["t"].
    const struct {
        const char* why;
        std::string text;
        bool accepted;
    } cases[] = {
        {"complete", catalogueWith(kStation), true},
        {"extra members anywhere", catalogueWith(kStation + R"(,"x":{"y":[1]})", R"("title":"C","categoryId":"c1","z":[{}],"stationMapIds":["s1"])", R"(,"w":[[]])"), true},
        {"numbers and flags as texts", catalogueWith(R"("stationTitle":5,"stationImageUrl":true,"seed":{"type":"ARTIST","seedId":7})"), true},
        {"no sections", R"({"categories":{"c":{"title":"C","categoryId":"c","stationMapIds":[]}},"stations":{"s":{)" + kStation + "}}}", false},
        {"sections as an object", R"({"sections":{},"categories":{"c":{"title":"C","categoryId":"c","stationMapIds":[]}},"stations":{"s":{)" + kStation + "}}}", false},
        {"no section at all", R"({"sections":[],"categories":{"c":{"title":"C","categoryId":"c","stationMapIds":[]}},"stations":{"s":{)" + kStation + "}}}", false},
        {"a section that is not an object", R"({"sections":[{"sectionId":"a"},3],"categories":{"c":{"title":"C","categoryId":"c","stationMapIds":[]}},"stations":{"s":{)" + kStation + "}}}", false},
        {"no categories", R"({"sections":[{"sectionId":"a"}],"categories":{},"stations":{"s":{)" + kStation + "}}}", false},
        {"no stations", R"({"sections":[{"sectionId":"a"}],"categories":{"c":{"title":"C","categoryId":"c","stationMapIds":[]}},"stations":{}})", false},
        {"a seed without type", catalogueWith(R"("stationTitle":"T","stationImageUrl":"u","seed":{"seedId":"7"})"), false},
        {"no seed", catalogueWith(R"("stationTitle":"T","stationImageUrl":"u")"), false},
        {"a seed that is a text", catalogueWith(R"("stationTitle":"T","stationImageUrl":"u","seed":"7")"), false},
        {"an empty image", catalogueWith(R"("stationTitle":"T","stationImageUrl":"","seed":{"type":"ARTIST","seedId":"7"})"), false},
        {"no title", catalogueWith(R"("stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"7"})"), false},
        {"a category without its station list", catalogueWith(kStation, R"("title":"C","categoryId":"c1")"), false},
        {"a category with an empty station list", catalogueWith(kStation, R"("title":"C","categoryId":"c1","stationMapIds":[])"), true},
        {"a category without title", catalogueWith(kStation, R"("categoryId":"c1","stationMapIds":[])"), false},
        {"a station list with a number", catalogueWith(kStation, R"("title":"C","categoryId":"c1","stationMapIds":["s1",2])"), false},
        {"a section naming an unknown category", R"({"sections":[{"sectionId":"a","categoryMapIds":["nowhere"]}],"categories":{"c":{"title":"C","categoryId":"c","stationMapIds":["nowhere"]}},"stations":{"s":{)" + kStation + "}}}", true},
        {"a top-level array", "[" + catalogueWith(kStation) + "]", false},
        {"a station met twice, its seed only the first time", R"({"sections":[{"sectionId":"a"}],"categories":{"c":{"title":"C","categoryId":"c","stationMapIds":[]}},"stations":{"s":{)" + kStation + R"(},"s":{"stationTitle":"T2"}}})", false},
        {"a category met twice with keys both times", R"({"sections":[{"sectionId":"a"}],"categories":{"c":{"title":"C","categoryId":"c","stationMapIds":["s"]},"c":{"stationMapIds":["t"]}},"stations":{"s":{)" + kStation + "}}}", false},
    };
    for (const auto& c : cases) {
        for (const bool viaDocument : {true, false}) {
            // Fresh for each run: records left from an earlier case or from the other route could
            // supply the very member whose absence a case is about.
            StationsData data;
            EXPECT_EQ(parseCatalogue(c.text, data, viaDocument), c.accepted) << c.why << " " << viaDocument;
        }
    }
}

TEST(StationsParse, TheRecordsHoldTheCatalogueAsSent) {
    // c1 lists s2 before s1 while the stations map sends s1 first, so the list comparison tells
    // kept order from map order. c2 comes twice, first with an empty list and then with ["s1"];
    // had the first list held entries, the text would be refused.
    const std::string text =
        R"({"sections":[{"sectionId":"allStations","sectionTitle":"All","categoryMapIds":["c1","c2"]},{"sectionId":"x"}],)"
        R"("categories":{"c1":{"title":"One","categoryId":"c1","foregroundImageUrl":"f","stationMapIds":["s2","s1"]},)"
        R"("c2":{"title":"Two","categoryId":"c2","stationMapIds":[]},"c2":{"title":"Again","stationMapIds":["s1"]}},)"
        R"("stations":{"s1":{"stationKey":"own","stationTitle":"T1","stationSubTitle":"S","stationImageUrl":"u1","seed":{"type":"ARTIST","seedId":"7"}},)"
        R"("s2":{"stationTitle":"T2","stationImageUrl":"u2","seed":{"type":"GENRE","seedId":"8"}}}})";
    for (const bool viaDocument : {true, false}) {
        StationsData data;
        // Asserted, not expected: the lookups below index into the records and use at(), which
        // need an accepted catalogue.
        ASSERT_TRUE(parseCatalogue(text, data, viaDocument));
        ASSERT_EQ(data.sections.size(), 2u);
        EXPECT_EQ(data.sections[0].sectionTitle, L"All");
        EXPECT_EQ(data.sections[0].categoryMapIds, (std::vector<StringImpl>{L"c1", L"c2"}));
        EXPECT_TRUE(data.sections[1].categoryMapIds.empty());
        ASSERT_EQ(data.categories.size(), 2u);
        const Category& one = data.categories.at(L"c1");
        EXPECT_EQ(one.foregroundImageUrl, L"f");
        // The text sends no sortType, so this is the value a category has without one.
        EXPECT_EQ(one.sortType, L"Popularity");
        EXPECT_EQ(one.stationMapIds, (std::vector<StringImpl>{L"s2", L"s1"}));
        // The second object of an identifier goes on filling its first entry.
        EXPECT_EQ(data.categories.at(L"c2").title, L"Again");
        EXPECT_EQ(data.categories.at(L"c2").stationMapIds, (std::vector<StringImpl>{L"s1"}));
        // A "stationKey" member wins over the member name; without one, the name is the key.
        EXPECT_EQ(data.stations.at(L"s1").stationKey, L"own");
        EXPECT_EQ(data.stations.at(L"s2").stationKey, L"s2");
        // The map files this record under the member name s1 even though its stationKey reads
        // "own", so looking it up by stationKey would miss it.
        EXPECT_EQ(data.stations.at(L"s1").seed.seedId, L"7");
        EXPECT_EQ(data.stations.at(L"s2").seed.type, L"GENRE");
    }
}

// The bytes FF and FE occur nowhere in valid UTF-8. A reader that dropped them would turn two
// different names into one, so the parse must refuse them in map keys, member names, list entries
// and seed values alike.
TEST(StationsParse, IllFormedUtf8WhereTwoRecordsCouldBecomeOneRejectsTheCatalogue) {
    const std::string other = R"("stationTitle":"Other","stationImageUrl":"o","seed":{"type":"GENRE","seedId":"9"})";
    // Lists "k", the name both bad station keys would shrink to. As `other` and kStation are
    // complete in themselves, the refusal can be put down to the encoding.
    const std::string category = R"("title":"C","categoryId":"c1","stationMapIds":["k"])";
    const std::string sections = R"({"sections":[{"sectionId":"a","categoryMapIds":["c1"]}],)";
    // The raw literals are closed around each bad byte because escapes are not read inside them. A
    // literal of its own also stops hex digits that follow from being taken into the escape.
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        // Without their bad bytes both stations would be "k", the second finishing the first.
        {"two station keys", sections + R"("categories":{"c1":{)" + category + R"(}},"stations":{"k)" "\xFF" R"(":{)" +
                                 kStation + R"(},"k)" "\xFE" R"(":{)" + other + "}}}"},
        {"two category keys", sections + R"("categories":{"c1)" "\xFF" R"(":{)" + category + R"(},"c1)" "\xFE" R"(":{)" +
                                  category + R"(}},"stations":{"k":{)" + kStation + "}}}"},
        {"a member name of a station", catalogueWith(kStation + R"(,"stationTitle)" "\xFF" R"(":"x")")},
        // A category listing "s1\xFF" would show station s1, which it never named.
        {"a station list entry", catalogueWith(kStation, R"("title":"C","categoryId":"c1","stationMapIds":["s1)" "\xFF" R"("])")},
        {"a seed", catalogueWith(R"("stationTitle":"T","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"7)" "\xFF" R"("})")},
    };
    for (const auto& c : cases) {
        for (const bool viaDocument : {true, false}) {
            StationsData data;
            EXPECT_FALSE(parseCatalogue(c.text, data, viaDocument)) << c.why << " " << viaDocument;
        }
    }
}

// Calls the text overload itself because the read result is what separates the two failures. "{}",
// "[]" and "7" are valid JSON that holds no catalogue, so they are refused without counting as
// syntax errors; a text cut off after a colon does count as one.
TEST(StationsParse, ACatalogueTextThatIsNotJsonIsToldApartFromARejectedOne) {
    const struct {
        std::string text;
        bool syntax;
    } cases[] = {{"{\"sections\":", true}, {"not json", true}, {"{}", false}, {"[]", false}, {"7", false}};
    for (const auto& c : cases) {
        StationsData data;
        rapidjson::ParseResult read;
        EXPECT_FALSE(parseStationsData(c.text, data, read)) << c.text;
        EXPECT_EQ(Vorlyn::JS::isSyntaxError(read), c.syntax) << c.text;
    }
}

// `members` follows the subtitle directly and so needs a leading comma; an empty string gives a
// widget without a station list. The identifier is made from the type, STATION giving w-STATION,
// so the widgetId found shows which widget was picked.
std::string widget(const std::string& type, const std::string& members) {
    return R"({"widgetId":"w-)" + type + R"(","recommendationType":")" + type + R"(","title":"T","subTitle":"S")" + members + "}";
}

// No verdict comes back: an answer without a usable station widget shows as a record with an empty
// widgetId. The read result is dropped, so text that is not JSON looks the same as an answer with
// nothing to pick.
StationsRec widgetOf(const std::string& text, bool viaDocument) {
    if (viaDocument)
        return parseStationWidget(StationsTest::document(text));
    rapidjson::ParseResult read;
    return parseStationWidget(text, read);
}

// The choice depends on the whole answer, not just on the station widget. An ALBUM widget with an
// empty subtitle, or a 5 later in the list, leaves nothing chosen though the STATION widget is
// complete.
TEST(StationsParse, TheStationWidgetIsTheFirstOfTypeStationOfAnAnswerReadWhole) {
    const std::string justified = R"({"stationKey":"k1","justification":{"vuno":"v","cause":"c","artist":"a","title":"t","reason":"r"}})";
    const struct {
        const char* why;
        std::string text;
        std::string widgetId;  // empty: no widget
        // Empty both when no widget is found and when the widget has an empty station list;
        // widgetId tells these apart.
        std::vector<std::wstring> keys;
    } cases[] = {
        {"no recommendations", R"({"other":[]})", "", {}},
        {"only an artist widget", R"({"recommendations":[)" + widget("ARTIST", R"(,"stations":[{"stationKey":"k"}])") + "]}", "", {}},
        {"a station widget after two others",
         R"({"recommendations":[)" + widget("ALBUM", R"(,"stations":[])") + "," + widget("ARTIST", R"(,"stations":[])") + "," +
             widget("STATION", R"(,"stations":[{"stationKey":"k1"},{"stationKey":"k2"}])") + "]}",
         "w-STATION", {L"k1", L"k2"}},
        {"the type compared exactly", R"({"recommendations":[)" + widget("station", R"(,"stations":[])") + "]}", "", {}},
        {"a widget with an empty subtitle beside a complete one",
         R"({"recommendations":[{"widgetId":"w","recommendationType":"ALBUM","title":"T","subTitle":"","stations":[]},)" +
             widget("STATION", R"(,"stations":[{"stationKey":"k1"}])") + "]}",
         "", {}},
        {"a justification without reason",
         R"({"recommendations":[)" +
             widget("STATION", R"(,"stations":[{"stationKey":"k1","justification":{"vuno":"v","cause":"c","artist":"a","title":"t"}}])") + "]}",
         "", {}},
        {"an entry with a whole justification", R"({"recommendations":[)" + widget("STATION", R"(,"stations":[)" + justified + "]") + "]}",
         "w-STATION", {L"k1"}},
        {"an entry without a key", R"({"recommendations":[)" + widget("STATION", R"(,"stations":[{"justification":null}])") + "]}", "", {}},
        {"an empty station list", R"({"recommendations":[)" + widget("STATION", R"(,"stations":[])") + "]}", "w-STATION", {}},
        {"no station list", R"({"recommendations":[)" + widget("STATION", "") + "]}", "", {}},
        {"an entry that is not an object", R"({"recommendations":[)" + widget("STATION", R"(,"stations":["k1"])") + "]}", "", {}},
        {"a widget that is not an object", R"({"recommendations":[)" + widget("STATION", R"(,"stations":[])") + ",5]}", "", {}},
        {"not JSON", R"({"recommendations":[)", "", {}},
    };
    for (const auto& c : cases) {
        for (const bool viaDocument : {true, false}) {
            const StationsRec found = widgetOf(c.text, viaDocument);
            EXPECT_EQ(found.widgetId.toUtf8(), c.widgetId) << c.why << " " << viaDocument;
            std::vector<std::wstring> keys;
            for (const StationRecEntry& entry : found.stations) keys.push_back(entry.stationKey);
            EXPECT_EQ(keys, c.keys) << c.why << " " << viaDocument;
        }
    }
}

TEST(StationsParse, WidgetScalarsAreKeptAsText) {
    // The JSON true and the number 40 come out as texts, so these fields can be compared as
    // strings even when the answer does not quote them.
    const StationsRec found = widgetOf(
        R"({"recommendations":[)" + widget("STATION", R"(,"tavikOnly":true,"nextResultsToken":40,"stations":[])") + "]}", true);
    EXPECT_EQ(found.tavikOnly, L"true");
    EXPECT_EQ(found.nextResultsToken, L"40");
    EXPECT_EQ(found.title, L"T");
}

// The strings are compared whole, so member order counts too. Empty texts leave their members out,
// but the seed object is written even with nothing inside, as `{}`. Station's fields are given
// here as key, title, subtitle, seed and image.
TEST(StationsParse, AStationWritesItsJsonWithTheImageKeyAndWithoutEmptyTexts) {
    // Repeated as a wide literal in the last case, where its hash makes the cache key; the two
    // have to stay alike. codeUnitHash supplies the expected number, so the test fixes the key's
    // prefix and place, not the hash function's result.
    const std::string image = "https://images.tarsek.com/a.jpg";
    const struct {
        Station station;
        std::string json;
    } cases[] = {
        {Station{L"s1", L"T\u00e9", L"", Seed{}, L""}, "{\"type\":\"station\",\"stationId\":\"s1\",\"stationTitle\":\"T\xC3\xA9\",\"seed\":{}}"},
        // A URL the engine cannot read keeps its text, without a key.
        {Station{L"s2", L"T", L"S", Seed{L"ARTIST", L"42"}, L"abc"},
         R"({"type":"station","stationId":"s2","stationTitle":"T","stationSubTitle":"S","stationImageUrl":"abc","seed":{"type":"ARTIST","seedId":"42"}})"},
        {Station{L"s3", L"", L"", Seed{L"GENRE", L""}, StringImpl(image)},
         R"({"type":"station","stationId":"s3","stationImageUrl":")" + image + "?vorlyn-cache-key=stn__" +
             std::to_string(Vorlyn::codeUnitHash(L"https://images.tarsek.com/a.jpg")) + R"(","seed":{"type":"GENRE"}})"},
    };
    for (const auto& c : cases) {
        rapidjson::StringBuffer buffer;
        JsonWriter writer(buffer);
        c.station.writeJSON(writer);
        EXPECT_EQ(std::string(buffer.GetString(), buffer.GetSize()), c.json);
    }
}

}  // namespace
