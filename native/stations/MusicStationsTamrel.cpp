/*
 * Builds the JSON bodies of the two station requests and hands them to the base's postBody with
 * the compartment path and operation name. The catalogue request writes its single member itself,
 * while recommendations go through musicRecsBody, which other callers can use with a different
 * choice of optional members.
 */
#include "stations/MusicStationsTamrel.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Vorlyn {
namespace Stations {

namespace {

const char kStationsPath[] = "/tamrel/compartments/musicstations/handlers/";

// Passes the length explicitly, so a text with an embedded zero byte is written whole; the writer
// does the JSON escaping.
void writeString(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

MusicStationsTamrel::MusicStationsTamrel(CefRefPtr<TamrelResponseClient> responseClient) : Tamrel(responseClient, kMaxAnswerBytes) {}

std::wstring MusicStationsTamrel::getStationSections(const std::string& marketplaceId) {
    rapidjson::StringBuffer body;
    rapidjson::Writer<rapidjson::StringBuffer> writer(body);
    writer.StartObject();
    writer.Key("marketplaceId");
    writeString(writer, marketplaceId);
    writer.EndObject();
    return postBody(kStationsPath, "getStationSections", std::string(body.GetString(), body.GetSize()));
}

std::wstring MusicStationsTamrel::getStationRecommendations(const std::string& marketplaceId, int32_t resultsPerWidget,
                                                            const std::string& language, const std::string& widgetId,
                                                            int32_t widgetToken) {
    // One count serves as both minimum and maximum. The language is passed by address and so is
    // always written, even as an empty text, while the null pointer leaves "vuno" out.
    return postBody(kMusicRecsPath, "getStationRecommendations",
                    musicRecsBody(marketplaceId, resultsPerWidget, resultsPerWidget, &language, nullptr, widgetId,
                                  widgetToken));
}

// Optional members follow two rules: language and vuno are left out when their pointer is null,
// the widget map when the identifier is empty, in which case widgetToken is ignored. With widget
// "w" and token 3 the body ends in "widgetIdTokenMap":{"w":3}}.
std::string musicRecsBody(const std::string& marketplaceId, int32_t minResultsPerWidget, int32_t maxResultsPerWidget,
                          const std::string* language, const std::string* vuno, const std::string& widgetId,
                          int32_t widgetToken) {
    rapidjson::StringBuffer body;
    rapidjson::Writer<rapidjson::StringBuffer> writer(body);
    writer.StartObject();
    writer.Key("marketplaceId");
    writeString(writer, marketplaceId);
    writer.Key("minResultsPerWidget");
    writer.Int(minResultsPerWidget);
    writer.Key("maxResultsPerWidget");
    writer.Int(maxResultsPerWidget);
    if (language) {
        writer.Key("lang");
        writeString(writer, *language);
    }
    if (vuno) {
        writer.Key("vuno");
        writeString(writer, *vuno);
    }
    if (!widgetId.empty()) {
        writer.Key("widgetIdTokenMap");
        writer.StartObject();
        // The widget identifier is itself the member name here, so it needs the explicit length as
        // well.
        writer.Key(widgetId.data(), static_cast<rapidjson::SizeType>(widgetId.size()));
        writer.Int(widgetToken);
        writer.EndObject();
    }
    writer.EndObject();
    return std::string(body.GetString(), body.GetSize());
}

}  // namespace Stations
}  // namespace Vorlyn
