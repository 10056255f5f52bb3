/*
 * Reads a station catalogue, from a JSON document or straight from text, into one StationsData.
 * The root state picks out the three top-level members and hands each to a nested state, which
 * writes directly into the caller's record, so nothing is copied at the end. A state whose
 * endObject returns false refuses the whole catalogue. What passes the states must then pass
 * isComplete, and a refused record may be partly filled.
 */
#include "stations/StationsDataStates.h"

#include <string_view>

#include "Json/JsonReplay.h"
#include "Json/StateStackHandler.h"

namespace Vorlyn {
namespace Stations {

namespace {

using namespace std::literals;

typedef boost::shared_ptr<JS::State> StatePtr;

bool isComplete(const StationsData& data) {
    // The states check that the members are there, not that they hold anything: "categories":{}
    // passes the root's endObject and is refused here.
    return !data.categories.empty() && !data.sections.empty() && !data.stations.empty();
}

}  // namespace

bool parseStationsData(const rapidjson::Value& document, StationsData& data) {
    JS::StateStackHandler<JSON::StationsDataState> handler(&data);
    return JS::replayJson(document, handler) && isComplete(data);
}

bool parseStationsData(const std::string& text, StationsData& data, rapidjson::ParseResult& read) {
    JS::StateStackHandler<JSON::StationsDataState> handler(&data);
    read = JS::readJson(text, handler);
    // A well-formed catalogue without stations leaves `read` free of errors and is refused by
    // isComplete alone, so the return value, not `read`, tells whether it was taken.
    return !read.IsError() && isComplete(data);
}

namespace JSON {

SeedState::SeedState(Seed* seed) : StringMapState(seed) {
    addKey("seedId", &seed->seedId);
    addKey("type", &seed->type);
}

bool SeedState::endObject(rapidjson::SizeType) { return !target->seedId.empty() && !target->type.empty(); }

StationState::StationState(Station* station) : StringMapState(station) {
    // In an array this member is the one source of the key; in the map, StationMapState has set
    // the member name before the object is read.
    addKey("stationKey", &station->stationKey);
    addKey("stationTitle", &station->stationTitle);
    addKey("stationSubTitle", &station->stationSubTitle);
    addKey("stationImageUrl", &station->stationImageUrl);
}

StatePtr StationState::startObject() {
    if (currentKey != L"seed"sv)
        return JS::skipState();
    // Set before the seed is known to be whole. SeedState refuses a partial one, so a station that
    // reaches its end with the flag set has both seed texts.
    seedSeen = true;
    return JS::heldState(seedState.emplace(&target->seed));
}

bool StationState::endObject(rapidjson::SizeType) {
    return seedSeen && !target->stationTitle.empty() && !target->stationImageUrl.empty();
}

StatePtr StationArrayState::startObject() {
    // A later newElement may move the vector's records, but by then the state over the earlier
    // station has finished and is replaced here.
    return JS::heldState(stationState.emplace(newElement()));
}

StatePtr StationMapState::startObject() {
    // A station met twice goes on filling its first entry.
    Station& station = (*target)[StringImpl(std::wstring(currentKey.data(), currentKey.size()))];
    station.stationKey.assign(currentKey.data(), currentKey.size());
    return JS::heldState(stationState.emplace(&station));
}

CategoryState::CategoryState(Category* category) : StringMapState(category) {
    addKey("title", &category->title);
    addKey("categoryId", &category->categoryId);
    addKey("foregroundImageUrl", &category->foregroundImageUrl);
    category->sortType = L"Popularity";
}

StatePtr CategoryState::startArray() {
    if (currentKey != L"stationMapIds"sv)
        return JS::skipState();
    stationMapIdsSeen = true;
    return JS::newState<JS::KeyArrayState>(&target->stationMapIds);
}

bool CategoryState::endObject(rapidjson::SizeType) {
    // An empty "stationMapIds" is accepted, a missing one is not; the page object declines to
    // switch to a category without stations.
    return stationMapIdsSeen && !target->title.empty() && !target->categoryId.empty();
}

StatePtr CategoryMapState::startObject() {
    // A category met twice goes on filling its first entry.
    return JS::newState<CategoryState>(&(*target)[StringImpl(std::wstring(currentKey.data(), currentKey.size()))]);
}

// Sections have no endObject rule of their own, so one without a title or key list is still taken;
// the page object shows it as an empty object.
SectionState::SectionState(Section* section) : StringMapState(section) {
    addKey("sectionId", &section->sectionId);
    addKey("sectionTitle", &section->sectionTitle);
}

StatePtr SectionState::startArray() {
    if (currentKey != L"categoryMapIds"sv)
        return JS::skipState();
    return JS::newState<JS::KeyArrayState>(&target->categoryMapIds);
}

StatePtr SectionArrayState::startObject() {
    return JS::newState<SectionState>(newElement());
}

StatePtr StationsDataState::startObject() {
    if (currentKey == L"categories"sv) {
        categoriesSeen = true;
        return JS::newState<CategoryMapState>(&target->categories);
    }
    if (currentKey == L"stations"sv) {
        stationsSeen = true;
        return JS::newState<StationMapState>(&target->stations);
    }
    // "sections" sent as an object also ends here: it is skipped, sectionsSeen stays false and
    // endObject refuses the catalogue.
    return JS::skipState();
}

StatePtr StationsDataState::startArray() {
    if (currentKey != L"sections"sv)
        return JS::skipState();
    sectionsSeen = true;
    return JS::newState<SectionArrayState>(&target->sections);
}

bool StationsDataState::endObject(rapidjson::SizeType) { return sectionsSeen && categoriesSeen && stationsSeen; }

}  // namespace JSON
}  // namespace Stations
}  // namespace Vorlyn
