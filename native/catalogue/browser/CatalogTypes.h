#pragma once
// The short fixed texts the catalogue browse service speaks in, as small enumerations, with their
// names: item types, rank types, optional response features, hierarchy kinds, sort orders, the
// load state a catalogue page shows, and the request language of the current locale.
// Every name function answers a constant, zero-terminated ASCII text and allocates nothing; a value
// outside its table gives "" (itemListKey alone answers null then, see there).
// Thread: any; requestLanguage reads the process's current locale.

#include <cstdint>
#include <string>

namespace Vorlyn {
namespace Nuvex {

// 0 is no type and has no name.
enum ItemType : int32_t { ALBUM = 1, ARTIST = 2, TRACK = 3, PLAYLIST = 4, STATION = 5 };

enum RankType : int32_t {
    TOP_SELLERS = 0,
    NEW_RELEASES = 1,
    LATEST_TAVIK_CATALOG = 2,
    POPULARITY_RANK = 3,
    NEWLY_RELEASED_NUVEX = 4,
    NEWLY_ADDED_NUVEX = 5,
};

// An optional part of a browse answer that a request asks for.
enum Feature : int32_t {
    EXPAND_TRACKLIST = 0,
    CHILD_PARENT_OWNERSHIP = 1,
    POPULARITY = 2,
    COLLECTION_LIBRARY_AVAILABILITY = 3,
    PLAYLIST_LIBRARY_AVAILABILITY = 4,
    TRACK_LIBRARY_AVAILABILITY = 5,
    ALBUM_ARTIST = 6,
    ARTIST_VYST = 7,
    HAS_LYRICS = 8,
    TRACK_ARTIST_CONTRIBUTOR = 9,
    PLAYLIST_BANNER_ART = 10,
};

// What a genre hierarchy request asks for.
enum HierarchyType : int32_t { GENRES = 0, PLAYLISTS = 1, GENRES_AND_PLAYLISTS = 2 };

// Sixteen orders; a leading minus in a name is the descending form of the order before it.
enum SortBy : int32_t {
    SORT_RELEVANCE = 0,
    SORT_SALES = 1,
    SORT_TITLE = 2,
    SORT_TITLE_DESCENDING = 3,
    SORT_ARTIST_ALBUM = 4,
    SORT_ARTIST_ALBUM_DESCENDING = 5,
    SORT_ALBUM = 6,
    SORT_ALBUM_DESCENDING = 7,
    SORT_RUNTIME = 8,
    SORT_RUNTIME_DESCENDING = 9,
    SORT_POPULARITY = 10,
    SORT_POPULARITY_DESCENDING = 11,
    SORT_PRICE = 12,
    SORT_PRICE_DESCENDING = 13,
    SORT_REVIEW_AUTHORITY = 14,
    SORT_RELEASE_DATE_DESCENDING = 15,
};

// A catalogue page's state as the page sees it.
enum LoadState : int32_t { LOADING = 0, LOADED = 1, QUERY_FAILED = 2 };

const char* itemTypeName(const ItemType& type);
const char* rankTypeName(const RankType& type);
const char* featureName(const Feature& feature);
const char* hierarchyTypeName(const HierarchyType& type);
const char* sortByName(const SortBy& sort);
const char* loadStateName(LoadState state);

// The request language of the current user-interface locale, read at the call: "en-GB", "fr",
// "de", "it", "es", "ja", and "en" for en_US, no locale or any other value.
const char* requestLanguage();

// The item type named by `text`, letter case ignored; TRACK for any text that names none (there is
// no result meaning no type).
ItemType itemTypeFromString(const std::string& text);
// The rank type named by exactly `text`; POPULARITY_RANK for any other text.
RankType rankTypeFromString(const std::string& text);

// The member under which a browse answer lists items of `type` ("albumList", ...); null (not "")
// for a value that is none of the five types.
const char* itemListKey(const ItemType& type);

}  // namespace Nuvex
}  // namespace Vorlyn
