// Feeds arbitrary text, as the compartment service or the local store could hand it over, to the
// station catalogue's and the station recommendations' parse states, both ways the client reads
// it: a document replayed, and the text read straight into the states. Whatever the text, nothing
// may crash or exhaust the stack, and both ways must agree: a text is not JSON for both or for
// neither, and what one takes the other takes, into the same records.
#include <rapidjson/document.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Json/StateStackHandler.h"
#include "stations/StationsDataStates.h"
#include "stations/StationsRecStates.h"

namespace {

using namespace Vorlyn::Stations;

// The records as one text, to compare what the two ways filled.
std::wstring text(const StationsData& data) {
    std::wstring all;
    const auto add = [&all](const std::wstring& part) { all += part + L'\x1f'; };
    for (const Section& section : data.sections) {
        add(section.sectionId), add(section.sectionTitle);
        for (const StringImpl& id : section.categoryMapIds) add(id);
    }
    for (const auto& category : data.categories) {
        add(category.first), add(category.second.title), add(category.second.categoryId);
        add(category.second.foregroundImageUrl), add(category.second.sortType);
        for (const StringImpl& key : category.second.stationMapIds) add(key);
    }
    for (const auto& station : data.stations) {
        const Station& s = station.second;
        add(station.first), add(s.stationKey), add(s.stationTitle), add(s.stationSubTitle), add(s.stationImageUrl);
        add(s.seed.type), add(s.seed.seedId);
    }
    return all;
}

std::wstring text(const StationsRec& widget) {
    std::wstring all = widget.widgetId + L'\x1f' + widget.recommendationType + L'\x1f' + widget.title + L'\x1f' +
                       widget.subTitle + L'\x1f' + widget.nextResultsToken + L'\x1f' + widget.tavikOnly;
    for (const StationRecEntry& entry : widget.stations) {
        const RecJustification& j = entry.justification;
        all += L'\x1e' + entry.stationKey + L'\x1f' + j.vuno + L'\x1f' + j.cause + L'\x1f' + j.artist + L'\x1f' +
               j.title + L'\x1f' + j.reason;
    }
    return all;
}

void require(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(input.data(), input.size());

    StationsData fromText;
    rapidjson::ParseResult read;
    const bool takenFromText = parseStationsData(input, fromText, read);
    require(Vorlyn::JS::isSyntaxError(read) == document.HasParseError());
    rapidjson::ParseResult readWidget;
    const StationsRec widgetFromText = parseStationWidget(input, readWidget);
    require(Vorlyn::JS::isSyntaxError(readWidget) == document.HasParseError());
    if (document.HasParseError())
        return 0;

    StationsData fromDocument;
    require(parseStationsData(document, fromDocument) == takenFromText);
    if (takenFromText)
        require(text(fromDocument) == text(fromText));
    require(text(parseStationWidget(document)) == text(widgetFromText));
    return 0;
}
