/*
 * Parses recommendation widgets into plain structs and writes a widget back as the page's JSON.
 * Parsing runs down a chain of states: the root array state opens a state for a widget, that one
 * opens array states for its items and stations, and the item state fills one RecEntry. The
 * endObject checks decide whether an object is complete enough to keep the answer. Writing is
 * separate and needs only the filled structs; the widget's recommendationType then picks the shape
 * of its items.
 */
#include "catalogue/browser/BrowseRecEntry.h"

#include <rapidjson/stringbuffer.h>

#include "content/ImageCache.h"
#include "stations/StationsDataStates.h"
#include "stations/StationsRecStates.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// Used for an item's own image and for the image of a track's album, so both show the same address
// without the image service tags.
StringImpl strippedImage(const RecEntry& item) {
    return StringImpl(Image::Cache::stripImageServiceTags(item.albumArtImageUrl));
}

void writeStation(const Stations::Station& station, JsonWriter& writer) {
    writer.StartObject();
    writeTextMember(writer, "stationId", station.stationKey);
    // The seed id goes into the image address as well as into "seed" below, so the image is keyed
    // by the station's seed.
    writeTextMember(writer, "stationImageUrl",
              Stations::stationImageUrlWithCacheKey(station.stationImageUrl, station.seed.seedId));
    writeTextMember(writer, "stationSubTitle", station.stationSubTitle);
    writeTextMember(writer, "stationTitle", station.stationTitle);
    writer.Key("seed");
    writer.StartObject();
    writeTextMember(writer, "seedId", station.seed.seedId);
    writeTextMember(writer, "type", station.seed.type);
    writer.EndObject();
    writer.EndObject();
}

}  // namespace

void writeBrowseRecEntry(const BrowseRecEntry& widget, JsonWriter& writer) {
    writer.StartArray();
    // Read once for the widget: items carry no type of their own, so a widget's items are all
    // written in one shape.
    const ItemType itemType = itemTypeFromString(widget.recommendationType.toUtf8());
    for (const RecEntry& item : widget.items)
        writeRecEntry(item, writer, itemType);
    for (const Stations::Station& station : widget.stations)
        writeStation(station, writer);
    writer.EndArray();
}

std::string browseRecEntryJson(const BrowseRecEntry& widget) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeBrowseRecEntry(widget, writer);
    return buffer.GetString();
}

// Texts that may be absent go through writeStringMember, which drops empty ones; fixed texts such
// as "type" go through writeTextMember. The caller must be at a place where the writer accepts a
// value, as in the open array of writeBrowseRecEntry.
void writeRecEntry(const RecEntry& item, JsonWriter& writer, ItemType itemType) {
    writer.StartObject();
    switch (itemType) {
    case ALBUM:
        // An album is named by albumName; the item's title is not used for this type.
        writeStringMember(writer, "title", item.albumName);
        writeTextMember(writer, "type", L"album");
        break;
    case TRACK:
        writeStringMember(writer, "title", item.title);
        writeTextMember(writer, "type", L"track");
        writer.Key("album");
        writer.StartObject();
        writeStringMember(writer, "title", item.albumName);
        writeStringMember(writer, "vuno", item.albumVuno);
        writeStringMember(writer, "image", strippedImage(item));
        writer.EndObject();
        // A string, as the page reads an owned flag of a recommended track.
        writer.Key("purchase");
        writer.StartObject();
        writeTextMember(writer, "owned", L"false");
        writer.EndObject();
        break;
    case PLAYLIST:
        writeStringMember(writer, "title", item.title);
        writeTextMember(writer, "type", L"playlist");
        break;
    // An artist or station item ends here and gets no "title" or "type", only the common members
    // below.
    default:
        break;
    }
    writeStringMember(writer, "vuno", item.vuno);
    writeStringMember(writer, "isTavikItem", item.tavikEligible);
    writeStringMember(writer, "image", strippedImage(item));
    writeStringMember(writer, "description", item.description);
    writeStringMember(writer, "duration", item.duration);
    writeStringMember(writer, "originalReleaseDate", item.originalReleaseDate);
    // The name decides: an artistVuno without an artistName is not written at all.
    if (!item.artistName.empty()) {
        writer.Key("artist");
        writer.StartObject();
        writeStringMember(writer, "name", item.artistName);
        writeStringMember(writer, "vuno", item.artistVuno);
        // Written as an empty array, since a RecEntry holds no contributors.
        writer.Key("contributorVunos");
        writer.StartArray();
        writer.EndArray();
        writer.EndObject();
    }
    // The average decides here, so a totalReviewCount without an average is left out.
    if (!item.averageOverallRating.empty()) {
        writer.Key("reviews");
        writer.StartObject();
        writeStringMember(writer, "average", item.averageOverallRating);
        writeStringMember(writer, "total", item.totalReviewCount);
        writer.EndObject();
    }
    writer.EndObject();
}

namespace JSON {

// Binds JSON keys to members of the entry by address, so the entry must stay in place while this
// state parses. Spelling variants share a member: "duration" 200 followed by "durationSeconds" 215
// leaves 215, by the order in the JSON and not the order of these calls.
RecEntryState::RecEntryState(RecEntry* entry) : StringMapState(entry) {
    addKey("vuno", &entry->vuno);
    addKey("title", &entry->title);
    addKey("albumName", &entry->albumName);
    addKey("albumVuno", &entry->albumVuno);
    addKey("artistName", &entry->artistName);
    addKey("artistVuno", &entry->artistVuno);
    addKey("originalReleaseDate", &entry->originalReleaseDate);
    addKey("albumOriginalReleaseDate", &entry->originalReleaseDate);
    addKey("tavikEligible", &entry->tavikEligible);
    addKey("albumArtImageUrl", &entry->albumArtImageUrl);
    addKey("description", &entry->description);
    addKey("averageOverallRating", &entry->averageOverallRating);
    addKey("totalReviewCount", &entry->totalReviewCount);
    addKey("duration", &entry->duration);
    addKey("durationSeconds", &entry->duration);
    addKey("trackCount", &entry->trackCount);
    addKey("totalNumberOfTracks", &entry->trackCount);
}

boost::shared_ptr<JS::State> RecEntryState::startObject() {
    // Other nested objects are skipped whole, so a new one in the answer does no harm to the item.
    if (currentKey != L"justification")
        return JS::skipState();
    return JS::newState<Stations::JSON::RecJustificationState>(&target->justification);
}

bool RecEntryState::endObject(rapidjson::SizeType) {
    // The widget's type is not known here, so either name is enough, whichever one the writer
    // later uses.
    return !target->vuno.empty() && (!target->albumName.empty() || !target->title.empty()) &&
           !target->albumArtImageUrl.empty();
}

boost::shared_ptr<JS::State> RecEntryArrayState::startObject() {
    // The state fills the element inside the vector. A std::vector may move its elements when it
    // grows, so the pointer is good only until the next element is added.
    return JS::newState<RecEntryState>(newElement());
}

BrowseRecEntryState::BrowseRecEntryState(BrowseRecEntry* entry) : StringMapState(entry) {
    addKey("widgetId", &entry->widgetId);
    addKey("recommendationType", &entry->recommendationType);
    addKey("title", &entry->title);
    addKey("subTitle", &entry->subTitle);
    addKey("nextResultsToken", &entry->nextResultsToken);
}

// Chooses the target by the key the array stands under, so "vunos" and "stations" may come in
// either order, and a widget may have both. Arrays under other keys are skipped.
boost::shared_ptr<JS::State> BrowseRecEntryState::startArray() {
    if (currentKey == L"stations")
        return JS::newState<Stations::JSON::StationArrayState>(&target->stations);
    if (currentKey == L"vunos")
        return JS::newState<RecEntryArrayState>(&target->items);
    return JS::skipState();
}

bool BrowseRecEntryState::endObject(rapidjson::SizeType) {
    // Missing subTitle and nextResultsToken are accepted. A widget whose "vunos" is [] and that
    // has no stations is refused, as there would be nothing to show.
    return !target->widgetId.empty() && !target->recommendationType.empty() && !target->title.empty() &&
           (!target->items.empty() || !target->stations.empty());
}

boost::shared_ptr<JS::State> BrowseRecEntryArrayState::startObject() {
    return JS::newState<BrowseRecEntryState>(newElement());
}

}  // namespace JSON
}  // namespace Nuvex
}  // namespace Vorlyn
