// The catalogue's answers read through the parse states: which answers each root takes whole and
// which it refuses, and what the records then hold. Every answer is read both ways the program
// reads one (from a parsed document and straight from its text), which must agree.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <functional>
#include <string>

#include "Util/src/StringImpl.h"
#include "catalogue/browser/BrowseRecEntry.h"
#include "catalogue/browser/CatalogEntryStates.h"
#include "catalogue/browser/GenreData.h"

using namespace Vorlyn::Nuvex;

namespace {

// Records hold wide text; turned into UTF-8 here, it compares directly with narrow literals and
// prints readably when a check fails.
std::string utf8(const std::wstring& text) { return Foundation::utf8FromWide(text); }

// A complete track, with `extra` members added at its end.
std::string track(const std::string& vuno, const std::string& extra = "") {
    // The vuno goes in twice: track("T1") has the vuno "T1" and the title "Song T1". `extra`
    // follows the closing brace of the artist with nothing put between, so it must bring its own
    // leading comma. It may repeat a member given here, which leaves that member in the object
    // twice.
    return R"({"vuno":")" + vuno + R"(","title":"Song )" + vuno +
           R"(","album":{"title":"A"},"artist":{"name":"N","contributorVunos":["c1","c2"]})" + extra + "}";
}

// A complete album whose track arrays are `arrays` (members written as they stand).
std::string album(const std::string& arrays = "", const std::string& extra = "") {
    // `arrays` gets its comma here and must come without one, while `extra` must start with its
    // own. The order is fixed as artist, arrays, extra, so whatever is passed as `extra` is read
    // after the tracks. The average is a text and the total a number on purpose of coverage: both
    // forms have to fill a text member.
    return R"({"vuno":"AL1","title":"Album","isTavikItem":true,"reviews":{"average":"4.5","total":12},)"
           R"("artist":{"name":"Band"})" +
           (arrays.empty() ? "" : "," + arrays) + extra + "}";
}

// Reads `text` with the root `Root` from a document and from the text; both answers must agree.
template <class Root>
bool accepts(const std::string& text, typename Root::Target& record) {
    // The two readings fill separate records. The caller's `record` comes from the text reading
    // alone, so field checks made after this call look at that reading; what is compared between
    // the two is whether the answer was taken.
    rapidjson::Document document;
    // The iterative flag makes RapidJSON keep its parse state on its own stack instead of
    // recursing, so the answer with 100000 nested arrays further down can be parsed without
    // exhausting the call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    typename Root::Target fromDocument;
    // Malformed text counts as refused on this side: the short circuit keeps a document that
    // failed to parse from reaching parseWith.
    const bool viaDocument = !document.HasParseError() && parseWith<Root>(document, fromDocument);
    const bool viaText = parseWith<Root>(text, record);
    // A gtest ASSERT cannot be used in a function that returns a value, so a disagreement is
    // recorded as a failure with its text and the caller goes on with the result of the text
    // reading.
    EXPECT_EQ(viaDocument, viaText) << text;
    return viaText;
}

// For cases where only taken or refused matters; the record is thrown away. `Root` cannot be
// deduced from the arguments, so each call has to name it.
template <class Root>
bool accepts(const std::string& text) {
    typename Root::Target record;
    return accepts<Root>(text, record);
}

// Tracks are recognised by being in a non-empty array, whatever its name. An empty array ahead of
// them is passed over, but once an array has given tracks, a further array refuses the whole
// album, even an empty one. One bad track refuses the album too; the good tracks beside it are not
// kept.
TEST(CatalogEntryStates, AnAlbumTakesAtMostOneNonEmptyArrayOfTracksAndNothingAfterIt) {
    const struct {
        const char* what;
        // The row with a bad contributor searches one copy of the track for "c2" and edits
        // another, identical copy: the four characters, quotes included, become 7, which gives
        // ["c1",7]. Changing what track() writes for its contributors breaks that search.
        std::string json;
        bool taken;
        // Only arrays directly in the album count. The last row holds a non-empty array inside an
        // unknown object, and the album is still taken, with 0 tracks.
        size_t tracks;
    } cases[] = {
        {"no tracks", album(), true, 0},
        {"one array of two tracks", album(R"("tracks":[)" + track("T1") + "," + track("T2") + "]"), true, 2},
        {"the array's name does not matter", album(R"("trackList":[)" + track("T1") + "]"), true, 1},
        {"an empty array before it", album(R"("x":[],"tracks":[)" + track("T1") + "," + track("T2") + "]"), true, 2},
        {"an empty array after it", album(R"("tracks":[)" + track("T1") + R"(],"x":[])"), false, 0},
        {"a second array of tracks", album(R"("a":[)" + track("T1") + R"(],"b":[)" + track("T2") + "]"), false, 0},
        {"an array of texts", album(R"("labels":["x"])"), false, 0},
        {"a track without its artist",
         album(R"("tracks":[{"vuno":"T1","title":"S","album":{"title":"A"}}])"), false, 0},
        {"a track whose album has no title",
         album(R"("tracks":[{"vuno":"T1","title":"S","album":{"title":""},"artist":{"name":"N"}}])"), false, 0},
        {"a track without a vuno",
         album(R"("tracks":[{"title":"S","album":{"title":"A"},"artist":{"name":"N"}}])"), false, 0},
        {"a track that is not an object", album(R"("tracks":[)" + track("T1") + ",5]"), false, 0},
        {"a contributor that is not a text", album(R"("tracks":[)" + track("T1").replace(
                                                       track("T1").find("\"c2\""), 4, "7") + "]"),
         false, 0},
        {"reviews present but empty",
         R"({"vuno":"AL1","title":"Album","isTavikItem":"false","reviews":{},"artist":{"name":"Band"}})", false, 0},
        {"no reviews", R"({"vuno":"AL1","title":"Album","isTavikItem":"false","artist":{"name":"Band"}})", false, 0},
        {"no artist", R"({"vuno":"AL1","title":"Album","isTavikItem":"x","reviews":{"average":1,"total":1}})", false,
         0},
        {"no isTavikItem", R"({"vuno":"AL1","title":"Album","reviews":{"average":1,"total":1},"artist":{"name":"B"}})",
         false, 0},
        {"an artist without a name",
         R"({"vuno":"AL1","title":"Album","isTavikItem":"x","reviews":{"average":1,"total":1},"artist":{"vuno":"x"}})",
         false, 0},
        {"an array where an album is expected", "[" + album() + "]", false, 0},
        {"members no state knows, deep", album("", R"(,"extra":{"a":[{"b":[1,2,{"c":null}]}]},"n":null)"), true, 0},
    };
    for (const auto& c : cases) {
        // A new record for each row, so that the tracks counted below are those of this answer
        // alone.
        AlbumEntry record;
        EXPECT_EQ(accepts<JSON::AlbumEntryState>(c.json, record), c.taken) << c.what << "\n" << c.json;
        // Nothing is claimed about what a refused answer leaves in the record, so the 0 in the
        // refused rows is not compared.
        if (c.taken) {
            EXPECT_EQ(record.tracks.size(), c.tracks) << c.what;
        }
    }
}

// Numbers and booleans are kept as the text of their JSON form, a null leaves the text empty, and
// none of these refuses the answer. The track's title comes twice, first as "Song T1" from track()
// and then as an object from the extra members, to show that the object does not wipe the text.
TEST(CatalogEntryStates, ScalarsBecomeTextsOfTheMembersTheyFill) {
    AlbumEntry record;
    ASSERT_TRUE(accepts<JSON::AlbumEntryState>(
        album(R"("tracks":[)" +
                  track("T1", R"(,"duration":245,"isInLibrary":false,"hasLyrics":true,"popularity":0.25,)"
                              R"("trackNum":4294967296,"purchase":{"price":"0.99","owned":"true",)"
                              R"("deliveryRestrictions":["a","b"]},"title":{"not":"text"})") +
                  "]",
              R"(,"duration":"3:20","image":"https://images.tarsek.com/a._SX300_.jpg","streetDate":null,)"
              R"("productDetails":{"label":"L","primaryGenre":"p\u00e9"},"purchase":{"currency":"EUR"})"),
        record));
    EXPECT_EQ(utf8(record.isTavikItem), "true");
    EXPECT_EQ(utf8(record.reviews.average), "4.5");
    EXPECT_EQ(utf8(record.reviews.total), "12");
    EXPECT_EQ(utf8(record.duration), "3:20");
    EXPECT_EQ(utf8(record.streetDate), "");
    EXPECT_EQ(utf8(record.productDetails.primaryGenre), "p\xC3\xA9");
    EXPECT_EQ(utf8(record.purchase.currency), "EUR");
    // Fatal on failure, because the next line refers to the first track.
    ASSERT_EQ(record.tracks.size(), 1u);
    const TrackEntry& t = record.tracks[0];
    EXPECT_EQ(utf8(t.duration), "245");
    EXPECT_EQ(utf8(t.isInLibrary), "false");
    EXPECT_EQ(utf8(t.hasLyrics), "true");
    // 0.25 is exact in binary, so its text has no rounding digits that would make this comparison
    // fragile.
    EXPECT_EQ(utf8(t.popularity), "0.25");
    // 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit integer holds; narrowing on
    // the way to text would show here as "0".
    EXPECT_EQ(utf8(t.trackNum), "4294967296");
    // An object where text is expected leaves the text as it was.
    EXPECT_EQ(utf8(t.title), "Song T1");
    EXPECT_EQ(utf8(t.purchase.price), "0.99");
    // An array of texts is accepted here, inside a track's purchase, though one placed directly in
    // an album refuses it.
    EXPECT_EQ(t.purchase.deliveryRestrictions.size(), 2u);
    EXPECT_EQ(t.artist.contributorVunos.size(), 2u);
}

TEST(CatalogEntryStates, ASearchAnswerNeedsItsQueryIdAndEveryListComplete) {
    const std::string playlist =
        R"({"vuno":"PL1","title":"Mix","description":"d","authors":["x"],"trackList":[)" + track("T9") +
        R"(],"reviews":{"average":"3","total":"1"},"bannerImage":"b"})";
    const std::string station =
        R"({"stationKey":"s1","stationTitle":"S","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"A1"}})";
    // Counts come in each form the state must cope with: a number (40), a text ("4"), an empty
    // object, and a kind the record has no place for ("other"), which is passed over.
    const std::string every = R"({"queryID":"q-1","customerId":"C","stationTotalHits":3,"artistList":[)"
                              R"({"name":"Band","vuno":"AR1","dmid":"d"}],"trackList":[)" +
                              track("T1") + R"(],"albumList":[)" + album() + R"(],"playlistList":[)" + playlist +
                              R"(],"stationList":[)" + station +
                              R"(],"totalCount":{"track":{"totalResultCount":40},"album":{"totalResultCount":"4"},)"
                              R"("playlist":{},"station":{"totalResultCount":1},"other":{"totalResultCount":9}}})";
    SearchResultsEntry record;
    ASSERT_TRUE(accepts<JSON::SearchResultsEntryState>(every, record));
    EXPECT_EQ(record.artistList.size(), 1u);
    EXPECT_EQ(record.trackList.size(), 1u);
    EXPECT_EQ(record.albumList.size(), 1u);
    ASSERT_EQ(record.playlistList.size(), 1u);
    // The playlist has its own "trackList" with T9, while the answer's list of the same name has
    // T1. One track in each shows that the nested list does not spill into the outer one.
    EXPECT_EQ(record.playlistList[0].trackList.size(), 1u);
    EXPECT_EQ(record.playlistList[0].authors.size(), 1u);
    ASSERT_EQ(record.stationList.size(), 1u);
    EXPECT_EQ(utf8(record.stationList[0].stationKey), "s1");
    EXPECT_EQ(utf8(record.stationTotalHits), "3");
    EXPECT_EQ(utf8(record.totalCount.track.totalResultCount), "40");
    EXPECT_EQ(utf8(record.totalCount.album.totalResultCount), "4");
    EXPECT_EQ(utf8(record.totalCount.playlist.totalResultCount), "");
    EXPECT_EQ(utf8(record.totalCount.station.totalResultCount), "1");

    const struct {
        const char* what;
        // An error at any depth refuses the whole answer, as with the track inside an album. Each
        // element must be complete by itself: in the row with two stations, what the first one
        // supplied does not count for the second. An object in place of a list is tolerated, since
        // the lists are optional here.
        std::string json;
        bool taken;
    } cases[] = {
        {"only a query id", R"({"queryID":"q"})", true},
        {"an empty object", "{}", false},
        {"an empty query id", R"({"queryID":""})", false},
        {"an array", R"([{"queryID":"q"}])", false},
        {"a top-level text", R"("queryID")", false},
        {"one incomplete track deep in an album",
         R"({"queryID":"q","albumList":[)" + album(R"("tracks":[{"vuno":"T","title":"S","album":{"title":"A"}}])") +
             "]}",
         false},
        {"a playlist without a description", R"({"queryID":"q","playlistList":[{"vuno":"P","title":"T"}]})", false},
        {"an artist without a vuno", R"({"queryID":"q","artistList":[{"name":"N"}]})", false},
        {"a station without its seed",
         R"({"queryID":"q","stationList":[{"stationTitle":"S","stationImageUrl":"u"}]})", false},
        {"a second station without its seed",
         R"({"queryID":"q","stationList":[)" + station + R"(,{"stationTitle":"S","stationImageUrl":"u"}]})", false},
        {"a station that is not an object", R"({"queryID":"q","stationList":["s1"]})", false},
        {"a list that is an object", R"({"queryID":"q","trackList":{"a":1}})", true},
        {"an author that is not a text",
         R"({"queryID":"q","playlistList":[{"vuno":"P","title":"T","description":"d","authors":[1]}]})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts<JSON::SearchResultsEntryState>(c.json), c.taken) << c.what << "\n" << c.json;
}

// Being present is enough, so an empty list satisfies the rule, but the name matters, unlike for
// an album's tracks: "albums" does not count. An object under "albumList" is refused, where a
// search answer takes an object under "trackList".
TEST(CatalogEntryStates, ArtistDetailsNeedOneOfTheirLists) {
    const struct {
        const char* what;
        std::string json;
        bool taken;
    } cases[] = {
        {"an empty album list", R"({"albumList":[]})", true},
        {"an empty track list", R"({"trackList":[],"name":"ignored"})", true},
        {"both", R"({"albumList":[)" + album() + R"(],"trackList":[)" + track("T1") + "]}", true},
        {"neither", R"({"name":"Band","albums":[]})", false},
        {"an empty object", "{}", false},
        {"an incomplete album", R"({"albumList":[{"vuno":"A"}]})", false},
        {"an album list that is an object", R"({"albumList":{}})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts<JSON::ArtistEntryState>(c.json), c.taken) << c.what;
}

TEST(CatalogEntryStates, AGenreTreeNeedsOneOfItsHierarchiesAndEveryNodeNamed) {
    GenreData data;
    ASSERT_TRUE(accepts<JSON::GenreHierarchyState>(
        R"({"genreHierarchy":[{"nodeId":1,"name":"Rock","children":[{"nodeId":"11","name":"Indie","parentNodeId":"1",)"
        R"("type":"GENRE","children":[{"nodeId":"111","name":"Shoegaze"}]}]}],"playlistHierarchy":[{"nodeId":"9","name":"Moods"}]})",
        data));
    // Fatal, like the check of the children below, because the lines after it index into the list.
    ASSERT_EQ(data.genreHierarchy.size(), 1u);
    EXPECT_EQ(utf8(data.genreHierarchy[0].nodeId), "1");
    ASSERT_EQ(data.genreHierarchy[0].children.size(), 1u);
    EXPECT_EQ(utf8(data.genreHierarchy[0].children[0].parentNodeId), "1");
    EXPECT_EQ(utf8(data.genreHierarchy[0].children[0].children[0].name), "Shoegaze");
    EXPECT_EQ(data.playlistHierarchy.size(), 1u);

    // A tree as deep as the parse goes is taken; one deeper is refused, not followed.
    std::string deep = R"({"nodeId":"0","name":"n"})";
    // One node wrapped 254 times gives 255 levels of nodes. Each wrap nests two JSON values, an
    // object and its "children" array, so with the hierarchy's array and the root object around
    // them 511 values are open at the deepest point.
    for (int i = 0; i < 254; ++i)
        deep = R"({"nodeId":"0","name":"n","children":[)" + deep + "]}";
    // The brackets balance, so this is valid JSON and the refusal comes from its depth, not its
    // syntax.
    const std::string tooDeep = std::string(100000, '[') + deep + std::string(100000, ']');

    const struct {
        const char* what;
        std::string json;
        bool taken;
    } cases[] = {
        {"playlists only", R"({"playlistHierarchy":[]})", true},
        {"neither", R"({"genres":[]})", false},
        {"a node without a name", R"({"genreHierarchy":[{"nodeId":"1","children":[]}]})", false},
        {"a child without an id", R"({"genreHierarchy":[{"nodeId":"1","name":"R","children":[{"name":"x"}]}]})", false},
        {"a node that is not an object", R"({"genreHierarchy":["Rock"]})", false},
        {"255 levels of nodes", R"({"genreHierarchy":[)" + deep + "]}", true},
        {"arrays nested 100000 deep in a node", R"({"genreHierarchy":[{"nodeId":"1","name":"R","x":)" + tooDeep + "}]}",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts<JSON::GenreHierarchyState>(c.json), c.taken) << c.what;
}

TEST(CatalogEntryStates, RecommendationWidgetsNeedTheirTextsAndAnItemOrAStation) {
    // Complete without a title, because an album name can take its place.
    const std::string item = R"({"vuno":"V1","albumName":"Al","albumArtImageUrl":"https://i/a.jpg"})";
    // Wraps one widget in the array the root expects, with the three texts it needs already
    // present, so that a row differs only in what it adds. `members` must start with a comma.
    const auto widget = [](const std::string& members) {
        return R"([{"widgetId":"w1","recommendationType":"ALBUM","title":"For you")" + members + "}]";
    };
    std::vector<BrowseRecEntry> widgets;
    ASSERT_TRUE(accepts<JSON::BrowseRecEntryArrayState>(
        widget(R"(,"subTitle":"s","nextResultsToken":"20","vunos":[{"vuno":"V1","title":"T",)"
               R"("albumArtImageUrl":"u","durationSeconds":200,"duration":180,"totalNumberOfTracks":9,)"
               R"("albumOriginalReleaseDate":"2001"}],"stations":[)"
               R"({"stationKey":"s1","stationTitle":"S","stationImageUrl":"u","seed":{"type":"ARTIST","seedId":"A"}}])"),
        widgets));
    ASSERT_EQ(widgets.size(), 1u);
    ASSERT_EQ(widgets[0].items.size(), 1u);
    // Of two keys of one member the later one stays.
    EXPECT_EQ(utf8(widgets[0].items[0].duration), "180");
    // Some members are stored under another name than their key: "totalNumberOfTracks" fills
    // trackCount and "albumOriginalReleaseDate" fills originalReleaseDate.
    EXPECT_EQ(utf8(widgets[0].items[0].trackCount), "9");
    EXPECT_EQ(utf8(widgets[0].items[0].originalReleaseDate), "2001");
    EXPECT_EQ(widgets[0].stations.size(), 1u);
    EXPECT_EQ(utf8(widgets[0].nextResultsToken), "20");

    // Left without its closing brace, so that a row can either close it as it is or add the
    // "reason" first. The "}}]" in those rows closes the justification, the item and the item
    // list.
    const std::string justification = R"("justification":{"vuno":"j","cause":"c","artist":"a","title":"t")";
    const struct {
        const char* what;
        // Emptiness is judged by level: an answer with no widgets is taken, but a widget with an
        // empty item list and no stations is refused. The row without a title carries a complete
        // item, so the missing title is what refuses it.
        std::string json;
        bool taken;
    } cases[] = {
        {"an item without an album name but with a title",
         widget(R"(,"vunos":[{"vuno":"V","title":"T","albumArtImageUrl":"u"}])"), true},
        {"an item without art", widget(R"(,"vunos":[{"vuno":"V","albumName":"A"}])"), false},
        {"an item without a title or album name", widget(R"(,"vunos":[{"vuno":"V","albumArtImageUrl":"u"}])"), false},
        {"an empty item list and no stations", widget(R"(,"vunos":[])"), false},
        {"no title", R"([{"widgetId":"w","recommendationType":"ALBUM","vunos":[)" + item + "]}]", false},
        {"a justification without its reason", widget(R"(,"vunos":[{"vuno":"V","albumName":"A","albumArtImageUrl":"u",)" +
                                                       justification + "}}])"),
         false},
        {"a whole justification", widget(R"(,"vunos":[{"vuno":"V","albumName":"A","albumArtImageUrl":"u",)" +
                                          justification + R"(,"reason":"r"}}])"),
         true},
        {"no widgets", "[]", true},
        {"an object where the widgets' array belongs", R"({})", false},
        {"a widget that is not an object", "[" + item + ",1]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts<JSON::BrowseRecEntryArrayState>(c.json), c.taken) << c.what << "\n" << c.json;
}

}  // namespace
