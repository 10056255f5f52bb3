#pragma once
// The parse states of the catalogue's entries (CatalogEntries.h), and the reading of an answer
// into the record of a root state. The roots: SearchResultsEntryState (a search answer, an
// object), ArtistEntryState (an artist's details, an object), AlbumEntryState (one album object).
//
// What each state takes: scalars of the members it maps become texts; a member no state lists,
// at any depth, is skipped; a null changes nothing. An entry is complete only as its state's end
// says (below), and one incomplete entry anywhere fails the whole answer, as does an array of
// objects holding anything else. An album object reads every array member it holds into its one
// track list, so it parses only when at most one of its arrays holds elements, those are objects,
// and no array member follows that one.
//
//   track         "vuno", "title", an "album" object with a "title" and an "artist" object with a
//                 "name"
//   album         "vuno", "title", "isTavikItem", a "reviews" object with "average" and "total",
//                 and an "artist" object with a "name"
//   playlist      "vuno", "title", "description"
//   search artist "name", "vuno"
//   search answer "queryID"
//   artist        an "albumList" or a "trackList" array
// Thread: any; no shared state.

#include <rapidjson/document.h>

#include <string>

#include "Json/JsonReplay.h"
#include "catalogue/browser/CatalogEntries.h"
#include "Json/JsonState.h"
#include "Json/StateStackHandler.h"

namespace Vorlyn {
namespace Nuvex {

// True, with `record` filled, when the whole of `document` was taken by the root state `Root`;
// otherwise `record` is unusable and is to be dropped.
template <class Root>
bool parseWith(const rapidjson::Value& document, typename Root::Target& record) {
    JS::StateStackHandler<Root> handler(&record);
    return JS::replayJson(document, handler);
}
// The same from UTF-8 text, read without a document; false also for a text that is not JSON.
template <class Root>
bool parseWith(const std::string& text, typename Root::Target& record) {
    JS::StateStackHandler<Root> handler(&record);
    return !JS::readJson(text, handler).IsError();
}

namespace JSON {

struct PartialAlbumEntryState : JS::StringMapState<PartialAlbumEntry> {
    explicit PartialAlbumEntryState(PartialAlbumEntry* entry);
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct PartialArtistEntryState : JS::StringMapState<PartialArtistEntry> {
    explicit PartialArtistEntryState(PartialArtistEntry* entry);
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct PurchaseEntryState : JS::StringMapState<PurchaseEntry> {
    explicit PurchaseEntryState(PurchaseEntry* entry);
    boost::shared_ptr<JS::State> startArray() override;
};

struct ReviewEntryState : JS::StringMapState<ReviewEntry> {
    explicit ReviewEntryState(ReviewEntry* entry);
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct ProductDetailsEntryState : JS::StringMapState<ProductDetailsEntry> {
    explicit ProductDetailsEntryState(ProductDetailsEntry* entry);
};

struct TrackEntryState : JS::StringMapState<TrackEntry> {
    explicit TrackEntryState(TrackEntry* entry);
    boost::shared_ptr<JS::State> startObject() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    bool albumSeen = false;
    bool artistSeen = false;
};

struct TrackEntryArrayState : JS::ArrayState<std::vector<TrackEntry>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

struct AlbumEntryState : JS::StringMapState<AlbumEntry> {
    explicit AlbumEntryState(AlbumEntry* entry);
    boost::shared_ptr<JS::State> startObject() override;
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    bool reviewsSeen = false;
    bool artistSeen = false;
};

struct AlbumEntryArrayState : JS::ArrayState<std::vector<AlbumEntry>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

struct PlaylistEntryState : JS::StringMapState<PlaylistEntry> {
    explicit PlaylistEntryState(PlaylistEntry* entry);
    boost::shared_ptr<JS::State> startObject() override;
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct PlaylistEntryArrayState : JS::ArrayState<std::vector<PlaylistEntry>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

// The root of an artist's details.
struct ArtistEntryState : JS::ObjectState<ArtistEntry> {
    using ObjectState::ObjectState;
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    bool albumListSeen = false;
    bool trackListSeen = false;
};

struct SearchArtistEntryState : JS::StringMapState<SearchArtistEntry> {
    explicit SearchArtistEntryState(SearchArtistEntry* entry);
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct SearchArtistEntryArrayState : JS::ArrayState<std::vector<SearchArtistEntry>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

// The root of a search answer.
struct SearchResultsEntryState : JS::StringMapState<SearchResultsEntry> {
    explicit SearchResultsEntryState(SearchResultsEntry* entry);
    boost::shared_ptr<JS::State> startObject() override;
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
};

}  // namespace JSON
}  // namespace Nuvex
}  // namespace Vorlyn
