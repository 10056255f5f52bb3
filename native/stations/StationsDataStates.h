#pragma once
// The parse states of the station catalogue answer, and the rule under which a parsed catalogue is
// taken. The answer is an object with "sections" (an array of sections), "categories" and
// "stations" (objects keyed by category identifier and station key); every other member, at any
// level, is skipped. One incomplete station, seed or category, an element of "sections" that is
// not an object, an element of a key list that is not a text, or a missing top-level member
// rejects the whole catalogue; so does one without sections, categories or stations. References
// between the parts are not checked here.
// Thread: any; no shared state.

#include <rapidjson/document.h>

#include <optional>
#include <string>

#include "Json/JsonState.h"
#include "stations/StationsData.h"

namespace Vorlyn {
namespace Stations {

// True, with `data` filled, when the catalogue of `document` is taken; `data` is a fresh record
// and is to be dropped otherwise.
bool parseStationsData(const rapidjson::Value& document, StationsData& data);
// The same from the catalogue's text, read without a document. `read` tells a text that is not
// JSON (JS::isSyntaxError) from one whose catalogue was refused.
bool parseStationsData(const std::string& text, StationsData& data, rapidjson::ParseResult& read);

namespace JSON {

struct SeedState : JS::StringMapState<Seed> {
    explicit SeedState(Seed* seed);
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct StationState : JS::StringMapState<Station> {
    explicit StationState(Station* station);
    boost::shared_ptr<JS::State> startObject() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    bool seedSeen = false;
    std::optional<SeedState> seedState;  // made anew for each seed met, held here
};

// Station objects in an array (the catalogue's search answers list them so), each a station state
// over a new element.
struct StationArrayState : JS::ArrayState<std::vector<Station>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
    std::optional<StationState> stationState;  // made anew for each station, held here
};

struct StationMapState : JS::ObjectState<std::map<StringImpl, Station>> {
    using ObjectState::ObjectState;
    boost::shared_ptr<JS::State> startObject() override;
    std::optional<StationState> stationState;  // made anew for each station, held here
};

struct CategoryState : JS::StringMapState<Category> {
    explicit CategoryState(Category* category);
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    bool stationMapIdsSeen = false;
};

struct CategoryMapState : JS::ObjectState<std::map<StringImpl, Category>> {
    using ObjectState::ObjectState;
    boost::shared_ptr<JS::State> startObject() override;
};

struct SectionState : JS::StringMapState<Section> {
    explicit SectionState(Section* section);
    boost::shared_ptr<JS::State> startArray() override;
};

struct SectionArrayState : JS::ArrayState<std::vector<Section>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

// The root: the whole catalogue.
struct StationsDataState : JS::ObjectState<StationsData> {
    using ObjectState::ObjectState;
    boost::shared_ptr<JS::State> startObject() override;
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    bool sectionsSeen = false;
    bool categoriesSeen = false;
    bool stationsSeen = false;
};

}  // namespace JSON
}  // namespace Stations
}  // namespace Vorlyn
