#include "Json/JsonReplay.h"

#include "Json/StateStackHandler.h"

namespace Vorlyn {
namespace JS {

bool replayJson(const rapidjson::Value& value, rapidjson::Writer<rapidjson::StringBuffer>& handler) {
    return replayJsonEvents(value, handler);
}

bool replayJson(const rapidjson::Value& value, rapidjson::Writer<JsonExcerptStream>& handler) {
    return replayJsonEvents(value, handler);
}

bool replayJson(const rapidjson::Value& value, StateStack& handler) { return replayJsonEvents(value, handler); }

}  // namespace JS
}  // namespace Vorlyn
