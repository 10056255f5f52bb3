#include "stations/MusicStationsTamrel.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "net/URLRequestUtil.h"

namespace Vorlyn {
namespace Stations {

namespace {

const char kStationsPath[] = "/tamrel/compartments/musicstations/handlers/";
const char kRecsPath[] = "/tamrel/compartments/musicrecs/handlers/";

void writeString(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

MusicStationsTamrel::MusicStationsTamrel(CefRefPtr<TamrelResponseClient> responseClient) : Tamrel(responseClient) {}

std::wstring MusicStationsTamrel::getStationSections(const std::string& marketplaceId) {
    rapidjson::StringBuffer body;
    rapidjson::Writer<rapidjson::StringBuffer> writer(body);
    writer.StartObject();
    writer.Key("marketplaceId");
    writeString(writer, marketplaceId);
    writer.EndObject();
    return send(kStationsPath, "getStationSections", std::string(body.GetString(), body.GetSize()));
}

std::wstring MusicStationsTamrel::getStationRecommendations(const std::string& marketplaceId, int32_t resultsPerWidget,
                                                            const std::string& language, const std::string& widgetId,
                                                            int32_t widgetToken) {
    rapidjson::StringBuffer body;
    rapidjson::Writer<rapidjson::StringBuffer> writer(body);
    writer.StartObject();
    writer.Key("marketplaceId");
    writeString(writer, marketplaceId);
    writer.Key("minResultsPerWidget");
    writer.Int(resultsPerWidget);
    writer.Key("maxResultsPerWidget");
    writer.Int(resultsPerWidget);
    writer.Key("lang");
    writeString(writer, language);
    if (!widgetId.empty()) {
        writer.Key("widgetIdTokenMap");
        writer.StartObject();
        writer.Key(widgetId.data(), static_cast<rapidjson::SizeType>(widgetId.size()));
        writer.Int(widgetToken);
        writer.EndObject();
    }
    writer.EndObject();
    return send(kRecsPath, "getStationRecommendations", std::string(body.GetString(), body.GetSize()));
}

std::wstring MusicStationsTamrel::send(const char* pathPrefix, const char* operation, const std::string& body) {
    CefRefPtr<CefRequest> request = createCefRequest(createUrl(pathPrefix, operation), 0, "POST");
    setPostData(request, body);
    return makeRequest(request, CefString(operation).ToWString());
}

}  // namespace Stations
}  // namespace Vorlyn
