/*
 * Supplies the defaults of the parse states and the two text conversions they share. A state that
 * overrides nothing accepts each event and answers another plain State for each nested container,
 * so a whole unwanted subtree is consumed without touching a record.
 */
#include "stations/JsonState.h"

#include <locale>
#include <sstream>
#include <string_view>

namespace Vorlyn {
namespace JS {

State::~State() = default;

bool State::onKey(const char*, rapidjson::SizeType, bool) { return true; }
bool State::onString(const char*, rapidjson::SizeType, bool) { return true; }
bool State::onBool(bool) { return true; }
bool State::onInt(int32_t) { return true; }
bool State::onUint(uint32_t) { return true; }
bool State::onInt64(int64_t) { return true; }
bool State::onUint64(uint64_t) { return true; }
bool State::onDouble(double) { return true; }
boost::shared_ptr<State> State::startObject() { return boost::shared_ptr<State>(new State); }
boost::shared_ptr<State> State::startArray() { return boost::shared_ptr<State>(new State); }
bool State::endObject(rapidjson::SizeType) { return true; }
bool State::endArray(rapidjson::SizeType) { return true; }

Foundation::WString wideText(const char* text, rapidjson::SizeType length) {
    return Foundation::wideFromUtf8(std::string_view(text, length));
}

std::wstring doubleText(double value) {
    // The classic locale keeps the point as decimal sign and adds no digit grouping. 1234567.0
    // becomes "1.23457e+06"; such output is plain ASCII, so widening it character by character is
    // enough.
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    const std::string text = stream.str();
    return std::wstring(text.begin(), text.end());
}

bool KeyArrayState::onString(const char* text, rapidjson::SizeType length, bool) {
    target->push_back(wideText(text, length));
    return true;
}

}  // namespace JS
}  // namespace Vorlyn
