#pragma once
// The page's JSON of catalogue entries: what item, detail, search and browse objects show of an
// album, playlist, track or search artist, written into a compact writer the caller owns. The
// members, their order, and whether a flag is a JSON boolean or a string are the page's format.
// A text member is left out when its text is empty; a "flag" member is the JSON literal true
// exactly when its text is "true" in any letter case, false for any other text, and left out
// when empty; art URLs lose the image service's tag (Image::Cache::stripImageServiceTags).
// Also the request-body helpers of the browse client (feature and item-type lists).
// No writer fails or logs (the tag stripping logs a URL it cannot parse).
// Thread: any; no state.

#include <string>
#include <vector>

#include "catalogue/browser/CatalogEntries.h"
#include "catalogue/browser/CatalogTypes.h"
#include "stations/StationsData.h"

namespace Vorlyn {
namespace Nuvex {

using Stations::JsonWriter;

// True exactly when `text` is "true" ignoring letter case ("TRUE", "True"; not "1", "yes", "").
bool parseBoolText(const StringImpl& text);
// True exactly when `text` is "false" ignoring letter case.
bool isFalseText(const StringImpl& text);

// The member `key` with `text` as a string, written even when empty.
void writeTextMember(JsonWriter& writer, const char* key, const StringImpl& text);
// The member `key` with `text` as a string; nothing when the text is empty.
void writeStringMember(JsonWriter& writer, const char* key, const StringImpl& text);
// The member `key` with the literal true or false by parseBoolText; nothing when the text is empty.
void writeOptionalBool(JsonWriter& writer, const char* key, const StringImpl& text);
// The member `key` with an array of track objects; nothing, not even the key, for no tracks.
void writeTrackList(JsonWriter& writer, const std::vector<TrackEntry>& tracks, const char* key);
// The member `key` with an array of the names, in list order; nothing for an empty list.
void writeFeatures(JsonWriter& writer, const char* key, const std::vector<Feature>& features);
void writeTypes(JsonWriter& writer, const char* key, const std::vector<ItemType>& types);

// {"type":"album", "vuno", "title", "duration", "isTavikItem" (flag), "isInLibrary" (flag),
// "trackCount", "image", "originalReleaseDate", "streetDate", "merchantReleaseDate", "reviews",
// "artist", "productDetails", "purchase", "tracks"}.
void writeAlbumEntry(const AlbumEntry& album, JsonWriter& writer);
// {"type":"playlist", "vuno", "title", "duration", "isInLibrary" (flag), "trackCount", "image",
// "bannerimage" (lower case, unlike the answer's key), "curatedBy", "description", "trackList",
// "reviews"}; the authors are not written.
void writePlaylistEntry(const PlaylistEntry& playlist, JsonWriter& writer);
// {"type":"track", "vuno", "title", "duration", "trackNum", "discNum", "genreName", "isTavikItem"
// (flag), "isInLibrary", "hasLyrics" (flag), "originalReleaseDate", "popularity", "album",
// "artist", "purchase"}. "isInLibrary" stays the record's text, and is left out when it is
// "false" in any letter case: the page reads a track's flag as a string.
void writeTrackEntry(const TrackEntry& track, JsonWriter& writer);
// {"type":"artist", "vuno", "name", "contributorVuno", "imageFull"}; not the dmid.
void writeSearchArtistEntry(const SearchArtistEntry& artist, JsonWriter& writer);

// "album": {"title", "vuno", "image"}, always (an empty object when all three are empty).
void writePartialAlbumEntry(const PartialAlbumEntry& album, JsonWriter& writer);
// "artist": {"name", "vuno", "contributorVunos": [...]}, always, the list empty or not.
void writePartialArtistEntry(const PartialArtistEntry& artist, JsonWriter& writer);
// "productDetails": {"label", "merchantId", "merchantName", "primaryGenreName", "primaryGenre",
// "sellerOfRecordId"}, always.
void writeProductDetailsEntry(const ProductDetailsEntry& details, JsonWriter& writer);
// "purchase": {"price", "currency", "owned" (flag)}, only with a price or an owned text.
void writePurchaseEntry(const PurchaseEntry& purchase, JsonWriter& writer);
// "reviews": {"average", "total"}, only with an average or a total.
void writeReviewEntry(const ReviewEntry& reviews, JsonWriter& writer);

}  // namespace Nuvex
}  // namespace Vorlyn
