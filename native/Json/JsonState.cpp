#include "Json/JsonState.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <sstream>
#include <string_view>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "text/Utf.h"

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
boost::shared_ptr<State> State::startObject() { return newState<State>(); }
boost::shared_ptr<State> State::startArray() { return newState<State>(); }
bool State::endObject(rapidjson::SizeType) { return true; }
bool State::endArray(rapidjson::SizeType) { return true; }

std::optional<Foundation::WString> wideText(const char* text, rapidjson::SizeType length) {
    std::optional<std::wstring> wide = Text::utf8ToUtf32(std::string_view(text, length), Text::IllFormed::Refuse);
    if (!wide)
        return std::nullopt;
    return Foundation::WString(std::move(*wide));
}

bool refuseIllFormedText(TextRole role, const char* text, rapidjson::SizeType length) {
    VORLYN_LOG(Logging::Error, "JsonState")
        .setEventName(role == TextRole::MemberName ? QStringLiteral("IllFormedMemberName") : QStringLiteral("IllFormedText"))
        .addMetadata(QStringLiteral("text"), logExcerpt(text, length));
    return false;
}

namespace {

thread_local std::pmr::memory_resource* t_stateMemory = nullptr;

}  // namespace

bool isAsciiText(const char* text, size_t length) {
    // Eight bytes at a time: every name and most texts are looked at.
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

std::pmr::memory_resource* stateMemory() { return t_stateMemory ? t_stateMemory : std::pmr::new_delete_resource(); }

StateMemoryScope::StateMemoryScope(std::pmr::memory_resource* memory) : m_previous(t_stateMemory) { t_stateMemory = memory; }

StateMemoryScope::~StateMemoryScope() { t_stateMemory = m_previous; }

void FieldMap::add(std::string_view name, Foundation::WString* field) {
    // A name added again is stored but never found: find answers the first field of a name.
    m_fields.push_back(Field{name, isAsciiText(name.data(), name.size()), field});
}

Foundation::WString* FieldMap::find(std::wstring_view key) const {
    for (const Field& entry : m_fields) {
        const bool same = entry.ascii ? std::equal(entry.name.begin(), entry.name.end(), key.begin(), key.end(),
                                                   [](char a, wchar_t b) { return static_cast<wchar_t>(a) == b; })
                                      : std::wstring_view(Foundation::wideFromUtf8(entry.name)) == key;
        if (same)
            return entry.field;
    }
    return nullptr;
}

std::wstring doubleText(double value) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    const std::string text = stream.str();
    return std::wstring(text.begin(), text.end());
}

bool KeyArrayState::onString(const char* text, rapidjson::SizeType length, bool) {
    Foundation::WString key;
    if (!assignWideText(key, text, length))
        return refuseIllFormedText(TextRole::Value, text, length);
    target->push_back(std::move(key));
    return true;
}

}  // namespace JS
}  // namespace Vorlyn
