/*
 * Fills catalogue entries in place while the events of a JSON answer go by. Scalars land in the
 * members bound by addKey; when a member opens an object or array, startObject or startArray picks
 * by currentKey the state that takes it, aimed at the matching part of the same entry, or a state
 * that skips it. The endObject overrides then decide, from the texts filled and the flags set on
 * the way, whether an entry is complete. States hold pointers into the entry, so it must stay
 * where it is until its object ends.
 */
#include "catalogue/browser/CatalogEntryStates.h"

#include "stations/StationsDataStates.h"

namespace Vorlyn {
namespace Nuvex {
namespace JSON {

namespace {

typedef boost::shared_ptr<JS::State> StatePtr;

}  // namespace

// The counts inside a search answer's "totalCount"; only a search answer reads them.
struct SearchTotalResultsCountEntryState
    : JS::StringMapState<SearchResultsEntry::TotalCountEntry::TotalResultCountEntry> {
    explicit SearchTotalResultsCountEntryState(SearchResultsEntry::TotalCountEntry::TotalResultCountEntry* entry)
        : StringMapState(entry) {
        addKey("totalResultCount", &entry->totalResultCount);
    }
};

struct SearchTotalCountEntryState : JS::ObjectState<SearchResultsEntry::TotalCountEntry> {
    using ObjectState::ObjectState;
    StatePtr startObject() override {
        // One state type serves all four kinds, and this pointer decides which count it fills:
        // {"album": {"totalResultCount": 12}} puts "12" into target->album. Another kind yields
        // null and is skipped.
        SearchResultsEntry::TotalCountEntry::TotalResultCountEntry* count =
            currentKey == L"track"      ? &target->track
            : currentKey == L"album"    ? &target->album
            : currentKey == L"playlist" ? &target->playlist
            : currentKey == L"station"  ? &target->station
                                        : nullptr;
        return count ? JS::newState<SearchTotalResultsCountEntryState>(count) : JS::skipState();
    }
};

PartialAlbumEntryState::PartialAlbumEntryState(PartialAlbumEntry* entry) : StringMapState(entry) {
    addKey("title", &entry->title);
    addKey("vuno", &entry->vuno);
    addKey("image", &entry->image);
}

// Only the title is compulsory: an album without "vuno" or "image" passes, while "album": {} fails
// the track that holds it and so the whole answer.
bool PartialAlbumEntryState::endObject(rapidjson::SizeType) { return !target->title.empty(); }

PartialArtistEntryState::PartialArtistEntryState(PartialArtistEntry* entry) : StringMapState(entry) {
    addKey("name", &entry->name);
    addKey("vuno", &entry->vuno);
}

StatePtr PartialArtistEntryState::startArray() {
    // An unwanted array still needs a state of its own to swallow it; otherwise its elements would
    // arrive here as if they belonged to the artist.
    if (currentKey != L"contributorVunos")
        return JS::skipState();
    return JS::newState<JS::KeyArrayState>(&target->contributorVunos);
}

bool PartialArtistEntryState::endObject(rapidjson::SizeType) { return !target->name.empty(); }

// There is no endObject override, so no purchase member is compulsory here; a missing price or
// currency just leaves its text empty.
PurchaseEntryState::PurchaseEntryState(PurchaseEntry* entry) : StringMapState(entry) {
    addKey("price", &entry->price);
    addKey("currency", &entry->currency);
    addKey("owned", &entry->owned);
}

StatePtr PurchaseEntryState::startArray() {
    if (currentKey != L"deliveryRestrictions")
        return JS::skipState();
    return JS::newState<JS::KeyArrayState>(&target->deliveryRestrictions);
}

ReviewEntryState::ReviewEntryState(ReviewEntry* entry) : StringMapState(entry) {
    addKey("average", &entry->average);
    addKey("total", &entry->total);
    addKey("fiveStar", &entry->fiveStar);
    addKey("fourStar", &entry->fourStar);
    addKey("threeStar", &entry->threeStar);
    addKey("twoStar", &entry->twoStar);
    addKey("oneStar", &entry->oneStar);
}

// The counts per star may be missing. Numbers are kept as text, so a total of 0 arrives as "0" and
// passes, whereas a null leaves the text empty and fails.
bool ReviewEntryState::endObject(rapidjson::SizeType) { return !target->average.empty() && !target->total.empty(); }

ProductDetailsEntryState::ProductDetailsEntryState(ProductDetailsEntry* entry) : StringMapState(entry) {
    addKey("label", &entry->label);
    addKey("merchantId", &entry->merchantId);
    addKey("merchantName", &entry->merchantName);
    addKey("primaryGenreName", &entry->primaryGenreName);
    addKey("primaryGenre", &entry->primaryGenre);
    addKey("sellerOfRecordId", &entry->sellerOfRecordId);
}

TrackEntryState::TrackEntryState(TrackEntry* entry) : StringMapState(entry) {
    addKey("duration", &entry->duration);
    addKey("title", &entry->title);
    addKey("trackNum", &entry->trackNum);
    addKey("discNum", &entry->discNum);
    addKey("genreName", &entry->genreName);
    addKey("vuno", &entry->vuno);
    addKey("isTavikItem", &entry->isTavikItem);
    addKey("isInLibrary", &entry->isInLibrary);
    addKey("hasLyrics", &entry->hasLyrics);
    addKey("originalReleaseDate", &entry->originalReleaseDate);
    addKey("popularity", &entry->popularity);
}

StatePtr TrackEntryState::startObject() {
    if (currentKey == L"album") {
        // Set when the object opens, not when it proves complete: PartialAlbumEntryState fails the
        // parse itself if the title is missing, so only presence is left to check at the track's
        // end. "album": null opens no object and leaves the flag false.
        albumSeen = true;
        return JS::newState<PartialAlbumEntryState>(&target->album);
    }
    if (currentKey == L"artist") {
        artistSeen = true;
        return JS::newState<PartialArtistEntryState>(&target->artist);
    }
    if (currentKey == L"purchase")
        return JS::newState<PurchaseEntryState>(&target->purchase);
    return JS::skipState();
}

// Checked at the end because JSON members may come in any order. "purchase" has no flag and the
// other scalars are not tested, so a track without a price, duration or track number is still
// complete.
bool TrackEntryState::endObject(rapidjson::SizeType) {
    return albumSeen && artistSeen && !target->vuno.empty() && !target->title.empty();
}

// Elements come one after another, so a track's object has ended before newElement() is asked for
// the next. Pointers into a track therefore need not outlast a growth of the vector that moves it.
StatePtr TrackEntryArrayState::startObject() { return JS::newState<TrackEntryState>(newElement()); }

AlbumEntryState::AlbumEntryState(AlbumEntry* entry) : StringMapState(entry) {
    addKey("vuno", &entry->vuno);
    addKey("duration", &entry->duration);
    addKey("image", &entry->image);
    addKey("isInLibrary", &entry->isInLibrary);
    addKey("isTavikItem", &entry->isTavikItem);
    addKey("title", &entry->title);
    addKey("trackCount", &entry->trackCount);
    addKey("originalReleaseDate", &entry->originalReleaseDate);
    addKey("streetDate", &entry->streetDate);
    addKey("merchantReleaseDate", &entry->merchantReleaseDate);
}

StatePtr AlbumEntryState::startObject() {
    if (currentKey == L"reviews") {
        // This flag makes reviews compulsory for an album. "productDetails" and "purchase" below
        // set none and may be absent.
        reviewsSeen = true;
        return JS::newState<ReviewEntryState>(&target->reviews);
    }
    if (currentKey == L"artist") {
        artistSeen = true;
        return JS::newState<PartialArtistEntryState>(&target->artist);
    }
    if (currentKey == L"productDetails")
        return JS::newState<ProductDetailsEntryState>(&target->productDetails);
    if (currentKey == L"purchase")
        return JS::newState<PurchaseEntryState>(&target->purchase);
    return JS::skipState();
}

// Whatever its name: the service names an album's track list differently by operation.
StatePtr AlbumEntryState::startArray() { return JS::newState<TrackEntryArrayState>(&target->tracks); }

// "isTavikItem" is tested for presence, not for its meaning: "false" passes as well as "true". The
// track list is not tested, so an album without tracks is complete.
bool AlbumEntryState::endObject(rapidjson::SizeType) {
    return reviewsSeen && artistSeen && !target->vuno.empty() && !target->title.empty() &&
           !target->isTavikItem.empty();
}

StatePtr AlbumEntryArrayState::startObject() { return JS::newState<AlbumEntryState>(newElement()); }

PlaylistEntryState::PlaylistEntryState(PlaylistEntry* entry) : StringMapState(entry) {
    addKey("vuno", &entry->vuno);
    addKey("duration", &entry->duration);
    addKey("image", &entry->image);
    addKey("bannerImage", &entry->bannerImage);
    addKey("isInLibrary", &entry->isInLibrary);
    addKey("title", &entry->title);
    addKey("trackCount", &entry->trackCount);
    addKey("description", &entry->description);
    addKey("curatedBy", &entry->curatedBy);
}

StatePtr PlaylistEntryState::startObject() {
    // Unlike in an album, reviews are optional here, as no flag records them. A reviews object
    // that is present must still satisfy ReviewEntryState, or the parse fails.
    if (currentKey != L"reviews")
        return JS::skipState();
    return JS::newState<ReviewEntryState>(&target->reviews);
}

// Arrays are told apart by name here, unlike in an album, so an unknown array cannot end up in the
// track list.
StatePtr PlaylistEntryState::startArray() {
    if (currentKey == L"authors")
        return JS::newState<JS::KeyArrayState>(&target->authors);
    if (currentKey == L"trackList")
        return JS::newState<TrackEntryArrayState>(&target->trackList);
    return JS::skipState();
}

// An empty description counts as a missing one and makes the playlist incomplete.
bool PlaylistEntryState::endObject(rapidjson::SizeType) {
    return !target->vuno.empty() && !target->title.empty() && !target->description.empty();
}

StatePtr PlaylistEntryArrayState::startObject() { return JS::newState<PlaylistEntryState>(newElement()); }

StatePtr ArtistEntryState::startArray() {
    if (currentKey == L"albumList") {
        // The flag tells an empty list from an absent one, which the vector alone could not show.
        albumListSeen = true;
        return JS::newState<AlbumEntryArrayState>(&target->albumList);
    }
    if (currentKey == L"trackList") {
        trackListSeen = true;
        return JS::newState<TrackEntryArrayState>(&target->trackList);
    }
    return JS::skipState();
}

// Either list is enough, even without elements: {"trackList": []} is complete, {} is not.
bool ArtistEntryState::endObject(rapidjson::SizeType) { return albumListSeen || trackListSeen; }

SearchArtistEntryState::SearchArtistEntryState(SearchArtistEntry* entry) : StringMapState(entry) {
    addKey("name", &entry->name);
    addKey("vuno", &entry->vuno);
    addKey("contributorVuno", &entry->contributorVuno);
    addKey("imageFull", &entry->imageFull);
    addKey("dmid", &entry->dmid);
}

// Stricter than PartialArtistEntryState, which accepts an artist by name alone: a search hit needs
// its "vuno" too. The remaining texts may be empty.
bool SearchArtistEntryState::endObject(rapidjson::SizeType) { return !target->name.empty() && !target->vuno.empty(); }

StatePtr SearchArtistEntryArrayState::startObject() { return JS::newState<SearchArtistEntryState>(newElement()); }

SearchResultsEntryState::SearchResultsEntryState(SearchResultsEntry* entry) : StringMapState(entry) {
    addKey("customerId", &entry->customerId);
    addKey("queryID", &entry->queryID);
    addKey("stationTotalHits", &entry->stationTotalHits);
}

StatePtr SearchResultsEntryState::startObject() {
    if (currentKey != L"totalCount")
        return JS::skipState();
    return JS::newState<SearchTotalCountEntryState>(&target->totalCount);
}

StatePtr SearchResultsEntryState::startArray() {
    if (currentKey == L"trackList")
        return JS::newState<TrackEntryArrayState>(&target->trackList);
    if (currentKey == L"albumList")
        return JS::newState<AlbumEntryArrayState>(&target->albumList);
    if (currentKey == L"playlistList")
        return JS::newState<PlaylistEntryArrayState>(&target->playlistList);
    // Stations are read by the state from the stations' own namespace, so the rules for a complete
    // station are not set here.
    if (currentKey == L"stationList")
        return JS::newState<Stations::JSON::StationArrayState>(&target->stationList);
    if (currentKey == L"artistList")
        return JS::newState<SearchArtistEntryArrayState>(&target->artistList);
    return JS::skipState();
}

// The lists and counts are not tested: a search without hits is complete as long as it carries a
// "queryID".
bool SearchResultsEntryState::endObject(rapidjson::SizeType) { return !target->queryID.empty(); }

}  // namespace JSON
}  // namespace Nuvex
}  // namespace Vorlyn
