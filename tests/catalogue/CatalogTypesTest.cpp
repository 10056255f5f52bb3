// The catalogue's enumerations by name and back, the member names of item lists, and the request
// language of the current locale.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/browser/CatalogTypes.h"
#include "ipc/Internationalization.h"

using namespace Vorlyn::Nuvex;

namespace {

// The loops cast plain integers to the enumerations, so the test fixes the numbers as well as the
// names: item types count from 1, ranks, features, hierarchies and sort orders from 0. Inserting
// or reordering an enumerator without its table fails here.
TEST(CatalogTypes, EachValueHasItsNameAndAValueOutsideATableNone) {
    EXPECT_STREQ(itemTypeName(ItemType(0)), "");
    const char* items[] = {"album", "artist", "track", "playlist", "station"};
    // With no name for 0, the expected array runs one behind the enumeration: ItemType(5) is
    // compared with items[4], "station".
    for (int i = 1; i <= 5; ++i)
        EXPECT_STREQ(itemTypeName(ItemType(i)), items[i - 1]);
    EXPECT_STREQ(itemTypeName(ItemType(6)), "");
    EXPECT_STREQ(itemTypeName(ItemType(-1)), "");

    const char* ranks[] = {"top-sellers",     "new-releases",         "latest-tavik-catalog",
                           "popularity-rank", "newly-released-nuvex", "newly-added-nuvex"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(rankTypeName(RankType(i)), ranks[i]);
    EXPECT_STREQ(rankTypeName(RankType(6)), "");

    const char* features[] = {"expandTracklist",      "childParentOwnership",          "popularity",
                              "collectionLibraryAvailability", "playlistLibraryAvailability",
                              "trackLibraryAvailability",      "albumArtist",  "artistVyst",
                              "hasLyrics", "trackArtistContributor", "playlistBannerArt"};
    for (int i = 0; i < 11; ++i)
        EXPECT_STREQ(featureName(Feature(i)), features[i]);
    EXPECT_STREQ(featureName(Feature(11)), "");

    const char* hierarchies[] = {"genres", "playlists", "genresAndPlaylists"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(hierarchyTypeName(HierarchyType(i)), hierarchies[i]);
    EXPECT_STREQ(hierarchyTypeName(HierarchyType(3)), "");

    // Sixteen orders, not twenty: no ascending release date, no descending sales or relevance.
    const char* sorts[] = {"relevancerank",   "salesrank",        "titlerank",       "-titlerank",
                           "artistalbumrank", "-artistalbumrank", "albumrank",       "-albumrank",
                           "runtimerank",     "-runtimerank",     "popularity-rank", "-popularity-rank",
                           "pricerank",       "-pricerank",       "reviewrank_authority", "-releasedate"};
    for (int i = 0; i < 16; ++i)
        EXPECT_STREQ(sortByName(SortBy(i)), sorts[i]);
    EXPECT_STREQ(sortByName(SortBy(16)), "");
    // A negative value is tried besides the one past the end, because a lookup that checked the
    // upper bound alone would read in front of its table.
    EXPECT_STREQ(sortByName(SortBy(-1)), "");

    EXPECT_STREQ(loadStateName(LOADING), "loading");
    EXPECT_STREQ(loadStateName(LOADED), "loaded");
    EXPECT_STREQ(loadStateName(QUERY_FAILED), "queryFailed");
    EXPECT_STREQ(loadStateName(LoadState(3)), "");
}

// The two parsers differ in strictness. Item types ignore letter case, so "ALBUM" gives ALBUM,
// while "Top-Sellers" is no rank and falls back to POPULARITY_RANK. Neither trims blanks, and
// neither reports that it used its default.
TEST(CatalogTypes, TextsGiveTheirTypesAndAnythingElseTheDefault) {
    const struct {
        // A std::string rather than a C string, since the last text is six characters long with a
        // NUL at its end. A comparison that stopped at the NUL would take it for "album" and give
        // ALBUM instead of the default TRACK.
        std::string text;
        ItemType type;
    } items[] = {
        {"album", ALBUM},   {"Album", ALBUM},     {"ALBUM", ALBUM},    {"artist", ARTIST}, {"track", TRACK},
        {"playlist", PLAYLIST}, {"STATION", STATION}, {"", TRACK},     {"albums", TRACK},  {"video", TRACK},
        {" album", TRACK},  {std::string("album\0", 6), TRACK},
    };
    for (const auto& c : items)
        EXPECT_EQ(itemTypeFromString(c.text), c.type) << "'" << c.text << "'";

    const struct {
        std::string text;
        RankType type;
    } ranks[] = {
        {"top-sellers", TOP_SELLERS},
        {"new-releases", NEW_RELEASES},
        {"latest-tavik-catalog", LATEST_TAVIK_CATALOG},
        {"newly-released-nuvex", NEWLY_RELEASED_NUVEX},
        {"newly-added-nuvex", NEWLY_ADDED_NUVEX},
        // Compared exactly: letter case and blanks count.
        {"Top-Sellers", POPULARITY_RANK},
        {"top-sellers ", POPULARITY_RANK},
        {"", POPULARITY_RANK},
    };
    for (const auto& c : ranks)
        EXPECT_EQ(rankTypeFromString(c.text), c.type) << "'" << c.text << "'";
}

TEST(CatalogTypes, ListKeysNameTheFiveTypesAndNothingElse) {
    EXPECT_STREQ(itemListKey(ALBUM), "albumList");
    EXPECT_STREQ(itemListKey(ARTIST), "artistList");
    EXPECT_STREQ(itemListKey(TRACK), "trackList");
    EXPECT_STREQ(itemListKey(PLAYLIST), "playlistList");
    EXPECT_STREQ(itemListKey(STATION), "stationList");
    // Outside the five types the key is a null pointer, where itemTypeName gives an empty string.
    // A caller has to test for null before using the key as a member name.
    EXPECT_EQ(itemListKey(ItemType(0)), nullptr);
    EXPECT_EQ(itemListKey(ItemType(6)), nullptr);
}

TEST(CatalogTypes, TheRequestLanguageFollowsTheCurrentLocale) {
    const struct {
        const wchar_t* locale;
        const char* language;
    } cases[] = {
        {L"en_US", "en"}, {L"en_GB", "en-GB"}, {L"fr_FR", "fr"}, {L"de_DE", "de"},
        {L"it_IT", "it"}, {L"es_ES", "es"},    {L"ja_JP", "ja"}, {L"en_US", "en"},
    };
    for (const auto& c : cases) {
        // The locale belongs to a shared instance and outlives this test. The table therefore ends
        // with en_US again, which also shows that the language returns to "en" after a change. Of
        // these locales, en_GB alone keeps its region.
        Vorlyn::Internationalization::instance().changeLocale(c.locale);
        EXPECT_STREQ(requestLanguage(), c.language) << c.language;
    }
}

}  // namespace
