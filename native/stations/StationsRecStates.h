#pragma once
// The parse states of a station recommendation answer, and the choice of its station widget. The
// answer is an object with the array "recommendations" of widgets; a widget needs "widgetId",
// "recommendationType", "title", "subTitle" and the array "stations"; an entry needs its
// "stationKey"; a justification, when there is one, all five of its texts. One widget, entry or
// justification that fails its check, or an array element that is not an object, fails the whole
// parse: no part of such an answer is kept. Scalars where containers are expected, and members no
// state knows, are skipped.
// Thread: any; no shared state.

#include <rapidjson/document.h>

#include <string>

#include "Json/JsonState.h"
#include "stations/StationsRec.h"

namespace Vorlyn {
namespace Stations {

// True, with `recs` filled, when the whole of `document` was read without a refusal.
bool parseRecommendations(const rapidjson::Value& document, StationsRecObject& recs);
// The first widget of type "STATION" (exact) of `document`; an empty widget when the parse failed
// or there is none.
StationsRec parseStationWidget(const rapidjson::Value& document);
// The same from the answer's text, read without a document. `read` tells a text that is not JSON
// (JS::isSyntaxError) from one whose parse was refused.
StationsRec parseStationWidget(const std::string& text, rapidjson::ParseResult& read);

namespace JSON {

struct RecJustificationState : JS::StringMapState<RecJustification> {
    explicit RecJustificationState(RecJustification* justification);
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct StationRecEntryState : JS::StringMapState<StationRecEntry> {
    explicit StationRecEntryState(StationRecEntry* entry);
    boost::shared_ptr<JS::State> startObject() override;
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct StationRecEntryArrayState : JS::ArrayState<std::vector<StationRecEntry>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

struct StationsRecState : JS::StringMapState<StationsRec> {
    explicit StationsRecState(StationsRec* widget);
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    bool stationsSeen = false;
};

struct StationsRecArrayState : JS::ArrayState<std::vector<StationsRec>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

// The root: the whole answer.
struct StationsRecObjectState : JS::ObjectState<StationsRecObject> {
    using ObjectState::ObjectState;
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    bool recommendationsSeen = false;
};

}  // namespace JSON
}  // namespace Stations
}  // namespace Vorlyn
