#include "Json/JsonDocument.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Json/JsonReplay.h"

namespace Vorlyn {
namespace JS {

void getDocument(const std::string& text, rapidjson::Document& document) {
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError())
        VORLYN_LOG(Logging::Error, "ProcessMessageUtil").setEventName(QStringLiteral("getDocument"))
            << "Unable to parse JSON" << static_cast<int>(document.GetParseError());
}

std::string documentToString(const rapidjson::Value& value) {
    if (value.IsNull())
        return std::string();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    replayJson(value, writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

QString documentExcerpt(const rapidjson::Value& value) {
    if (value.IsNull())
        return QString();
    JsonExcerptStream stream;
    rapidjson::Writer<JsonExcerptStream> writer(stream);
    replayJson(value, writer);
    return logExcerpt(stream.head(), stream.length());
}

}  // namespace JS
}  // namespace Vorlyn
