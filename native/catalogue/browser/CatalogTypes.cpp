/*
 * Translates between small enumerations and the fixed texts of the catalogue service. Values index
 * constant tables through one bounds-checked helper, and the reverse functions search the same
 * tables, so both directions agree. Table order must therefore match the enumerators in the
 * header.
 */
#include "catalogue/browser/CatalogTypes.h"

#include "Util/src/Globalization.h"
#include "ipc/Internationalization.h"
#include "platform/text/Ascii.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// N is deduced from the table, so the bound follows its length. Negative values are refused before
// the cast to size_t. With the six item type names, 5 gives "station" and 6 gives "".
template <size_t N>
const char* nameIn(const char* const (&names)[N], int32_t value) {
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "";
}

// Indexed by value; the item types begin at 1.
const char* const kItemTypeNames[] = {"", "album", "artist", "track", "playlist", "station"};
// Slot 0 only keeps the index equal to the enumerator; itemListKey() does not read it.
const char* const kItemListKeys[] = {nullptr, "albumList", "artistList", "trackList", "playlistList", "stationList"};
const char* const kRankTypeNames[] = {"top-sellers",        "new-releases",         "latest-tavik-catalog",
                                      "popularity-rank",    "newly-released-nuvex", "newly-added-nuvex"};
const char* const kFeatureNames[] = {"expandTracklist",
                                     "childParentOwnership",
                                     "popularity",
                                     "collectionLibraryAvailability",
                                     "playlistLibraryAvailability",
                                     "trackLibraryAvailability",
                                     "albumArtist",
                                     "artistVyst",
                                     "hasLyrics",
                                     "trackArtistContributor",
                                     "playlistBannerArt"};
const char* const kHierarchyTypeNames[] = {"genres", "playlists", "genresAndPlaylists"};
// Position is meaning: SORT_TITLE_DESCENDING is 3 and so gives "-titlerank". An entry inserted or
// lost in the middle would shift all later names. The release date has only its descending form
// here.
const char* const kSortByNames[] = {"relevancerank",   "salesrank",        "titlerank",       "-titlerank",
                                    "artistalbumrank", "-artistalbumrank", "albumrank",       "-albumrank",
                                    "runtimerank",     "-runtimerank",     "popularity-rank", "-popularity-rank",
                                    "pricerank",       "-pricerank",       "reviewrank_authority", "-releasedate"};
const char* const kLoadStateNames[] = {"loading", "loaded", "queryFailed"};

}  // namespace

// Taking the value by const reference gives this function, like featureName(), the signature that
// writeNames() in CatalogWriters.cpp expects of its callback.
const char* itemTypeName(const ItemType& type) { return nameIn(kItemTypeNames, type); }

const char* rankTypeName(const RankType& type) { return nameIn(kRankTypeNames, type); }

const char* featureName(const Feature& feature) { return nameIn(kFeatureNames, feature); }

const char* hierarchyTypeName(const HierarchyType& type) { return nameIn(kHierarchyTypeNames, type); }

const char* sortByName(const SortBy& sort) { return nameIn(kSortByNames, sort); }

const char* loadStateName(LoadState state) { return nameIn(kLoadStateNames, state); }

const char* requestLanguage() {
    // British English alone keeps its region; the other listed locales are reduced to the bare
    // language.
    switch (Internationalization::getCurrentLocale()) {
    case Globalization::en_GB:
        return "en-GB";
    case Globalization::fr_FR:
        return "fr";
    case Globalization::de_DE:
        return "de";
    case Globalization::it_IT:
        return "it";
    case Globalization::es_ES:
        return "es";
    case Globalization::ja_JP:
        return "ja";
    default:
        return "en";
    }
}

ItemType itemTypeFromString(const std::string& text) {
    // Starts at ALBUM so that an empty text cannot match the empty name in slot 0; it falls
    // through to TRACK. "Album" and "ALBUM" both give ALBUM.
    for (int32_t type = ALBUM; type <= STATION; ++type)
        if (Text::equalsIgnoringAsciiCase(text, kItemTypeNames[type]))
            return static_cast<ItemType>(type);
    return TRACK;
}

RankType rankTypeFromString(const std::string& text) {
    // The bounds are the first and last enumerators, so a rank type added at the end needs the
    // upper one moved. Letter case counts: "Top-Sellers" gives POPULARITY_RANK.
    for (int32_t type = TOP_SELLERS; type <= NEWLY_ADDED_NUVEX; ++type)
        if (text == kRankTypeNames[type])
            return static_cast<RankType>(type);
    return POPULARITY_RANK;
}

const char* itemListKey(const ItemType& type) {
    // The range is checked before indexing, so 0, negative values and values above STATION give
    // null.
    return type >= ALBUM && type <= STATION ? kItemListKeys[type] : nullptr;
}

}  // namespace Nuvex
}  // namespace Vorlyn
