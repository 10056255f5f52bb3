/*
 * Turns catalogue records into the JSON that pages read, and enumeration lists into request
 * members. Entry writers for albums, playlists, tracks and search artists emit a bare object,
 * usable as a document or an array element. The partial, product, purchase and review writers emit
 * their own key first, so they must be called inside an open object. All of them rest on a few
 * member helpers that decide what an empty text means.
 */
#include "catalogue/browser/CatalogWriters.h"

#include "content/ImageCache.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// The length is passed along, so the text is not cut at an embedded zero character.
void writeString(JsonWriter& writer, const std::string& utf8) {
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// Stripping comes before the emptiness test in writeStringMember(), so a URL with nothing left
// after it yields no member.
void writeImageMember(JsonWriter& writer, const char* key, const StringImpl& url) {
    writeStringMember(writer, key, StringImpl(Image::Cache::stripImageServiceTags(url)));
}

// One body serves both list kinds: Value is deduced from the vector, and the callback supplies
// each name. A value outside its table is written as an empty string, so the array keeps its
// length.
template <class Value>
void writeNames(JsonWriter& writer, const char* key, const std::vector<Value>& values,
                const char* (*name)(const Value&)) {
    if (values.empty())
        return;
    writer.Key(key);
    writer.StartArray();
    for (const Value& value : values)
        writer.String(name(value));
    writer.EndArray();
}

// `text` is the lower-case ASCII `word` in any letter case.
bool isAsciiWordIgnoringCase(const StringImpl& text, const wchar_t* word) {
    // Stops at the first mismatch or when either text ends.
    size_t i = 0;
    for (; i < text.size() && word[i]; ++i) {
        // Folds A to Z only, independent of locale; other characters must match exactly.
        const wchar_t c = text[i];
        if ((c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) != word[i])
            return false;
    }
    // Both texts must end together. Against "true", "tru" stops at 3 with the word unfinished and
    // "trues" stops at 4 with a character left over, so both fail, as does an empty text.
    return i == text.size() && !word[i];
}

}  // namespace

// Unlike writeStringMember(), this keeps the key for an empty text, for members that must be
// present.
void writeTextMember(JsonWriter& writer, const char* key, const StringImpl& text) {
    writer.Key(key);
    writeString(writer, text.toUtf8());
}

bool parseBoolText(const StringImpl& text) { return isAsciiWordIgnoringCase(text, L"true"); }

bool isFalseText(const StringImpl& text) { return isAsciiWordIgnoringCase(text, L"false"); }

void writeStringMember(JsonWriter& writer, const char* key, const StringImpl& text) {
    if (text.empty())
        return;
    writer.Key(key);
    writeString(writer, text.toUtf8());
}

void writeOptionalBool(JsonWriter& writer, const char* key, const StringImpl& text) {
    // Empty means unknown and is left out, so a reader can tell it from false; a text such as "1"
    // is known and written as false.
    if (text.empty())
        return;
    writer.Key(key);
    writer.Bool(parseBoolText(text));
}

void writeTrackList(JsonWriter& writer, const std::vector<TrackEntry>& tracks, const char* key) {
    // The test comes before the key, because a key without a value would leave the object
    // malformed.
    if (tracks.empty())
        return;
    writer.Key(key);
    writer.StartArray();
    for (const TrackEntry& track : tracks)
        writeTrackEntry(track, writer);
    writer.EndArray();
}

void writeFeatures(JsonWriter& writer, const char* key, const std::vector<Feature>& features) {
    writeNames(writer, key, features, &featureName);
}

void writeTypes(JsonWriter& writer, const char* key, const std::vector<ItemType>& types) {
    writeNames(writer, key, types, &itemTypeName);
}

// Album::lookupResponse() compares this output as text with the held one, so a changed member
// order or an added member makes an otherwise equal album count as changed.
void writeAlbumEntry(const AlbumEntry& album, JsonWriter& writer) {
    writer.StartObject();
    writer.Key("type");
    writer.String("album");
    writeStringMember(writer, "vuno", album.vuno);
    writeStringMember(writer, "title", album.title);
    writeStringMember(writer, "duration", album.duration);
    writeOptionalBool(writer, "isTavikItem", album.isTavikItem);
    // For a looked-up album this is the value computed from its kept tracks, not the one the
    // service sent.
    writeOptionalBool(writer, "isInLibrary", album.isInLibrary);
    writeStringMember(writer, "trackCount", album.trackCount);
    writeImageMember(writer, "image", album.image);
    writeStringMember(writer, "originalReleaseDate", album.originalReleaseDate);
    writeStringMember(writer, "streetDate", album.streetDate);
    writeStringMember(writer, "merchantReleaseDate", album.merchantReleaseDate);
    // From here on the nested writers bring their own keys. Reviews, purchase and tracks may write
    // nothing, while artist and product details are always present.
    writeReviewEntry(album.reviews, writer);
    writePartialArtistEntry(album.artist, writer);
    writeProductDetailsEntry(album.productDetails, writer);
    writePurchaseEntry(album.purchase, writer);
    writeTrackList(writer, album.tracks, "tracks");
    writer.EndObject();
}

void writePlaylistEntry(const PlaylistEntry& playlist, JsonWriter& writer) {
    writer.StartObject();
    writer.Key("type");
    writer.String("playlist");
    writeStringMember(writer, "vuno", playlist.vuno);
    writeStringMember(writer, "title", playlist.title);
    writeStringMember(writer, "duration", playlist.duration);
    writeOptionalBool(writer, "isInLibrary", playlist.isInLibrary);
    writeStringMember(writer, "trackCount", playlist.trackCount);
    writeImageMember(writer, "image", playlist.image);
    writeImageMember(writer, "bannerimage", playlist.bannerImage);
    writeStringMember(writer, "curatedBy", playlist.curatedBy);
    writeStringMember(writer, "description", playlist.description);
    // The key is "trackList" here but "tracks" in an album; the shared helper takes it as an
    // argument for that reason.
    writeTrackList(writer, playlist.trackList, "trackList");
    writeReviewEntry(playlist.reviews, writer);
    writer.EndObject();
}

// Also serves as the array element of writeTrackList(), hence no key of its own.
void writeTrackEntry(const TrackEntry& track, JsonWriter& writer) {
    writer.StartObject();
    writer.Key("type");
    writer.String("track");
    writeStringMember(writer, "vuno", track.vuno);
    writeStringMember(writer, "title", track.title);
    writeStringMember(writer, "duration", track.duration);
    writeStringMember(writer, "trackNum", track.trackNum);
    writeStringMember(writer, "discNum", track.discNum);
    writeStringMember(writer, "genreName", track.genreName);
    writeOptionalBool(writer, "isTavikItem", track.isTavikItem);
    // "TRUE" is written as the string "TRUE", whereas isTavikItem with the same text becomes the
    // literal true. An empty text passes this test but is then left out by writeStringMember().
    if (!isFalseText(track.isInLibrary))
        writeStringMember(writer, "isInLibrary", track.isInLibrary);
    writeOptionalBool(writer, "hasLyrics", track.hasLyrics);
    writeStringMember(writer, "originalReleaseDate", track.originalReleaseDate);
    writeStringMember(writer, "popularity", track.popularity);
    writePartialAlbumEntry(track.album, writer);
    writePartialArtistEntry(track.artist, writer);
    writePurchaseEntry(track.purchase, writer);
    writer.EndObject();
}

void writeSearchArtistEntry(const SearchArtistEntry& artist, JsonWriter& writer) {
    writer.StartObject();
    writer.Key("type");
    writer.String("artist");
    writeStringMember(writer, "vuno", artist.vuno);
    writeStringMember(writer, "name", artist.name);
    writeStringMember(writer, "contributorVuno", artist.contributorVuno);
    writeImageMember(writer, "imageFull", artist.imageFull);
    writer.EndObject();
}

// The key and the object are written without a test, so a reader can rely on "album" being there
// even when its members are not.
void writePartialAlbumEntry(const PartialAlbumEntry& album, JsonWriter& writer) {
    writer.Key("album");
    writer.StartObject();
    writeStringMember(writer, "title", album.title);
    writeStringMember(writer, "vuno", album.vuno);
    writeImageMember(writer, "image", album.image);
    writer.EndObject();
}

void writePartialArtistEntry(const PartialArtistEntry& artist, JsonWriter& writer) {
    writer.Key("artist");
    writer.StartObject();
    writeStringMember(writer, "name", artist.name);
    writeStringMember(writer, "vuno", artist.vuno);
    writer.Key("contributorVunos");
    writer.StartArray();
    // Each id is written as it comes, an empty one included, so positions match the record's list.
    for (const StringImpl& vuno : artist.contributorVunos)
        writeString(writer, vuno.toUtf8());
    writer.EndArray();
    writer.EndObject();
}

void writeProductDetailsEntry(const ProductDetailsEntry& details, JsonWriter& writer) {
    writer.Key("productDetails");
    writer.StartObject();
    writeStringMember(writer, "label", details.label);
    writeStringMember(writer, "merchantId", details.merchantId);
    writeStringMember(writer, "merchantName", details.merchantName);
    writeStringMember(writer, "primaryGenreName", details.primaryGenreName);
    writeStringMember(writer, "primaryGenre", details.primaryGenre);
    writeStringMember(writer, "sellerOfRecordId", details.sellerOfRecordId);
    writer.EndObject();
}

void writePurchaseEntry(const PurchaseEntry& purchase, JsonWriter& writer) {
    // The currency does not count by itself: with "EUR" but neither price nor owned text, the
    // whole member is left out.
    if (purchase.price.empty() && purchase.owned.empty())
        return;
    writer.Key("purchase");
    writer.StartObject();
    writeStringMember(writer, "price", purchase.price);
    writeStringMember(writer, "currency", purchase.currency);
    writeOptionalBool(writer, "owned", purchase.owned);
    writer.EndObject();
}

void writeReviewEntry(const ReviewEntry& reviews, JsonWriter& writer) {
    // Either text is enough to open the object; the missing one is then skipped by
    // writeStringMember().
    if (reviews.average.empty() && reviews.total.empty())
        return;
    writer.Key("reviews");
    writer.StartObject();
    writeStringMember(writer, "average", reviews.average);
    writeStringMember(writer, "total", reviews.total);
    writer.EndObject();
}

}  // namespace Nuvex
}  // namespace Vorlyn
