#pragma once
// Recommendation widgets as the recommendations compartment answers them, their parse states, and
// the page's JSON of a widget. The answer is a JSON array of widget objects; a widget needs
// "widgetId", "recommendationType", "title" and at least one item ("vunos") or station
// ("stations"); an item needs "vuno", "albumArtImageUrl" and an "albumName" or a "title"; a
// justification, when an item has one, all five of its texts; a station the station catalogue's
// own checks. One incomplete widget, item, station or justification, or an array element that is
// not an object, fails the whole answer. Where two keys fill one member the later one in the
// object wins.
// Thread: plain values; the states and writers belong to their caller's thread.

#include <string>
#include <vector>

#include "catalogue/browser/CatalogEntries.h"
#include "catalogue/browser/CatalogTypes.h"
#include "catalogue/browser/CatalogWriters.h"
#include "Json/JsonState.h"
#include "stations/StationsData.h"
#include "stations/StationsRec.h"

namespace Vorlyn {
namespace Nuvex {

// One recommended item.
struct RecEntry {
    StringImpl vuno;
    StringImpl title;
    StringImpl albumName;
    StringImpl albumVuno;
    StringImpl artistName;
    StringImpl artistVuno;
    StringImpl originalReleaseDate;  // "originalReleaseDate" or "albumOriginalReleaseDate"
    StringImpl tavikEligible;
    StringImpl albumArtImageUrl;
    StringImpl description;
    StringImpl averageOverallRating;
    StringImpl totalReviewCount;
    StringImpl duration;    // "duration" or "durationSeconds"
    StringImpl trackCount;  // "trackCount" or "totalNumberOfTracks"
    Stations::RecJustification justification;
};

// One recommendation widget.
struct BrowseRecEntry {
    StringImpl widgetId;
    StringImpl recommendationType;  // the item type of its items, by name
    StringImpl title;
    StringImpl subTitle;
    StringImpl nextResultsToken;
    std::vector<RecEntry> items;  // "vunos"
    std::vector<Stations::Station> stations;
};

// The page value of a widget: an array of its items (writeRecEntry, typed by the widget's
// recommendationType, any unknown type counting as track) and then its stations, each
// {"stationId", "stationImageUrl" (with the station image cache key), "stationSubTitle",
// "stationTitle", "seed": {"seedId", "type"}} with every member written, empty or not. The
// widget's own texts are not written. The caller has written the member name, if any.
void writeBrowseRecEntry(const BrowseRecEntry& widget, JsonWriter& writer);
// The same as one compact JSON text.
std::string browseRecEntryJson(const BrowseRecEntry& widget);
// One item as an object: by type, album {"title" (albumName), "type"}, track {"title", "type",
// "album": {"title", "vuno", "image"}, "purchase": {"owned": "false"}}, playlist {"title",
// "type"}, any other type neither; then "vuno", "isTavikItem" (the tavikEligible text),
// "image", "description", "duration", "originalReleaseDate"; "artist": {"name", "vuno",
// "contributorVunos": []} with an artist name; "reviews": {"average", "total"} with an average
// rating. Empty texts are left out, except where said.
void writeRecEntry(const RecEntry& item, JsonWriter& writer, ItemType itemType);

namespace JSON {

struct RecEntryState : JS::StringMapState<RecEntry> {
    explicit RecEntryState(RecEntry* entry);
    boost::shared_ptr<JS::State> startObject() override;
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct RecEntryArrayState : JS::ArrayState<std::vector<RecEntry>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

struct BrowseRecEntryState : JS::StringMapState<BrowseRecEntry> {
    explicit BrowseRecEntryState(BrowseRecEntry* entry);
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
};

// The root of a browse recommendations answer.
struct BrowseRecEntryArrayState : JS::ArrayState<std::vector<BrowseRecEntry>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

}  // namespace JSON
}  // namespace Nuvex
}  // namespace Vorlyn
