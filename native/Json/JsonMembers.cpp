#include "Json/JsonMembers.h"

#include <string>

namespace Vorlyn {
namespace JS {

const rapidjson::Value* findMember(const rapidjson::Value& value, const char* key) {
    if (!value.IsObject())
        return nullptr;
    const auto found = value.FindMember(key);
    return found == value.MemberEnd() ? nullptr : &found->value;
}

const rapidjson::Value* textMember(const rapidjson::Value& value, const char* key) {
    const rapidjson::Value* member = findMember(value, key);
    return member && member->IsString() ? member : nullptr;
}

Foundation::WString stringMember(const rapidjson::Value& value, const char* key) {
    const rapidjson::Value* member = textMember(value, key);
    return member ? Foundation::WString(std::string(member->GetString(), member->GetStringLength())) : Foundation::WString();
}

}  // namespace JS
}  // namespace Vorlyn
