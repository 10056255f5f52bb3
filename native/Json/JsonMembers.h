#pragma once
// Members of the JSON library's values looked up without its assertions: the library's own
// FindMember requires an object, and an answer from the network or a file may hold anything.
// Thread: any; no state.

#include <rapidjson/document.h>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace JS {

// The member `key` of `value` when `value` is an object holding it, else null.
const rapidjson::Value* findMember(const rapidjson::Value& value, const char* key);
// The member `key` of `value` when it is a string, else null.
const rapidjson::Value* textMember(const rapidjson::Value& value, const char* key);
// The text of member `key` when it is a string, else "".
Foundation::WString stringMember(const rapidjson::Value& value, const char* key);

}  // namespace JS
}  // namespace Vorlyn
