/*
 * Turns a recommendation answer into StationsRec values by running the JSON through a chain of
 * states: startObject and startArray return the state that fills the nested container, and
 * endObject decides whether the finished object is complete. The states write straight into the
 * caller's record through pointers, so that record must outlive the parse, and a refused parse can
 * leave it partly filled. Both parseStationWidget functions therefore fill a local record and
 * return an empty widget when the parse fails.
 */
#include "stations/StationsRecStates.h"

#include "Json/JsonReplay.h"
#include "Json/StateStackHandler.h"

namespace Vorlyn {
namespace Stations {

namespace {

typedef boost::shared_ptr<JS::State> StatePtr;

// The first match in answer order wins, so a second "STATION" widget is ignored.
StationsRec stationWidgetOf(const StationsRecObject& recs) {
    for (const StationsRec& widget : recs.recommendations)
        if (widget.recommendationType == L"STATION")
            return widget;
    return StationsRec();
}

}  // namespace

bool parseRecommendations(const rapidjson::Value& document, StationsRecObject& recs) {
    JS::StateStackHandler<JSON::StationsRecObjectState> handler(&recs);
    return JS::replayJson(document, handler);
}

StationsRec parseStationWidget(const rapidjson::Value& document) {
    StationsRecObject recs;
    return parseRecommendations(document, recs) ? stationWidgetOf(recs) : StationsRec();
}

StationsRec parseStationWidget(const std::string& text, rapidjson::ParseResult& read) {
    StationsRecObject recs;
    JS::StateStackHandler<JSON::StationsRecObjectState> handler(&recs);
    // The result is handed on because an empty widget alone can't tell a failed read from an
    // answer without a station widget.
    read = JS::readJson(text, handler);
    return read.IsError() ? StationsRec() : stationWidgetOf(recs);
}

namespace JSON {

RecJustificationState::RecJustificationState(RecJustification* justification) : StringMapState(justification) {
    addKey("vuno", &justification->vuno);
    addKey("cause", &justification->cause);
    addKey("artist", &justification->artist);
    addKey("title", &justification->title);
    addKey("reason", &justification->reason);
}

// A text that is absent and one sent as "" both leave the field empty, so either refuses the
// justification.
bool RecJustificationState::endObject(rapidjson::SizeType) {
    return !target->vuno.empty() && !target->cause.empty() && !target->artist.empty() && !target->title.empty() &&
           !target->reason.empty();
}

StationRecEntryState::StationRecEntryState(StationRecEntry* entry) : StringMapState(entry) {
    addKey("stationKey", &entry->stationKey);
}

StatePtr StationRecEntryState::startObject() {
    // Other nested objects are skipped, not refused, so an extra member doesn't fail the entry.
    if (currentKey != L"justification")
        return JS::skipState();
    return JS::newState<RecJustificationState>(&target->justification);
}

bool StationRecEntryState::endObject(rapidjson::SizeType) { return !target->stationKey.empty(); }

StatePtr StationRecEntryArrayState::startObject() {
    return JS::newState<StationRecEntryState>(newElement());
}

StationsRecState::StationsRecState(StationsRec* widget) : StringMapState(widget) {
    addKey("widgetId", &widget->widgetId);
    addKey("recommendationType", &widget->recommendationType);
    addKey("title", &widget->title);
    addKey("subTitle", &widget->subTitle);
    addKey("nextResultsToken", &widget->nextResultsToken);
    addKey("tavikOnly", &widget->tavikOnly);
}

StatePtr StationsRecState::startArray() {
    if (currentKey != L"stations")
        return JS::skipState();
    // Set when the array opens, not when an element arrives: "stations": [] passes the check in
    // endObject, while a missing member does not.
    stationsSeen = true;
    return JS::newState<StationRecEntryArrayState>(&target->stations);
}

// nextResultsToken and tavikOnly are left out of the check, so a last page without a token is
// still accepted.
bool StationsRecState::endObject(rapidjson::SizeType) {
    return stationsSeen && !target->widgetId.empty() && !target->recommendationType.empty() &&
           !target->title.empty() && !target->subTitle.empty();
}

StatePtr StationsRecArrayState::startObject() {
    return JS::newState<StationsRecState>(newElement());
}

StatePtr StationsRecObjectState::startArray() {
    if (currentKey != L"recommendations")
        return JS::skipState();
    recommendationsSeen = true;
    return JS::newState<StationsRecArrayState>(&target->recommendations);
}

bool StationsRecObjectState::endObject(rapidjson::SizeType) { return recommendationsSeen; }

}  // namespace JSON
}  // namespace Stations
}  // namespace Vorlyn
