/*
 * Replays a parsed JSON value as a stream of events into an engine tree builder. Each value event
 * passes its value on and reports the outcome through added, which counts it in the innermost open
 * container or, outside all containers, finishes the tree. The counts are compared with the totals
 * that the closing events bring. An event that answers false ends the replay, and parse then
 * returns null.
 */
#include "binding/JSONCefV8Parser.h"

#include <optional>
#include <string_view>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Json/JsonReplay.h"
#include "Json/JsonState.h"
#include "text/Utf.h"

namespace Vorlyn {
namespace JS {

CefRefPtr<CefV8Value> JSONCefV8Parser::parse(const rapidjson::Value& value) {
    CefRefPtr<CefV8Builder> builder = new CefV8Builder;
    if (replayJsonEvents(value, *builder))
        return builder->getValue();
    builder->reset();
    return nullptr;
}

// The tree is null when the engine gives no builder; each event tests for that, so the first one
// fails and parse returns null.
JSONCefV8Parser::CefV8Builder::CefV8Builder() : m_tree(CefV8ValueBuilder::Create()) {}

bool JSONCefV8Parser::CefV8Builder::added(bool added) {
    if (!added)
        return false;
    // In [1,[2]] the number 1 and the closed inner array each count once for the outer array,
    // which matches its total of 2. At depth 0 the value is the whole document, so the tree is
    // finished.
    if (m_depth > 0) {
        ++m_open[m_depth - 1].elements;
    } else {
        m_value = m_tree->Finish();
        return m_value != nullptr;
    }
    return true;
}

bool JSONCefV8Parser::CefV8Builder::Null() { return m_tree && added(m_tree->Null()); }

bool JSONCefV8Parser::CefV8Builder::Bool(bool value) { return m_tree && added(m_tree->Bool(value)); }

bool JSONCefV8Parser::CefV8Builder::Int(int value) { return m_tree && added(m_tree->Int(value)); }

bool JSONCefV8Parser::CefV8Builder::Uint(unsigned value) { return m_tree && added(m_tree->UInt(value)); }

// Script numbers hold 53 bits: 64-bit integers travel as their decimal text.
bool JSONCefV8Parser::CefV8Builder::Int64(int64_t value) {
    // As a double, 9007199254740993 would turn into 9007199254740992; its digits stay exact.
    const std::string digits = std::to_string(value);
    return m_tree && added(m_tree->String(digits.data(), digits.size()));
}

bool JSONCefV8Parser::CefV8Builder::Uint64(uint64_t value) {
    const std::string digits = std::to_string(value);
    return m_tree && added(m_tree->String(digits.data(), digits.size()));
}

bool JSONCefV8Parser::CefV8Builder::Double(double value) { return m_tree && added(m_tree->Double(value)); }

bool JSONCefV8Parser::CefV8Builder::String(const char* text, rapidjson::SizeType length, bool) {
    return m_tree && added(m_tree->String(text, length));
}

bool JSONCefV8Parser::CefV8Builder::Key(const char* text, rapidjson::SizeType length, bool) {
    if (!m_tree || m_depth == 0 || !m_open[m_depth - 1].isObject)
        return false;
    // ASCII bytes mean the same in UTF-8, so such names go through unconverted. A key is not
    // counted; the value after it is.
    if (isAsciiText(text, length))
        return m_tree->Key(text, length);
    // With its bad bytes replaced, a name could become another member's, whose value the later one
    // would silently take over.
    const std::optional<std::u16string> name =
        Text::utf8ToUtf16(std::string_view(text, length), Text::IllFormed::Refuse);
    if (!name) {
        VORLYN_LOG(Logging::Error, "JSONCefV8Parser")
            .setEventName(QStringLiteral("IllFormedMemberName"))
            .addMetadata(QStringLiteral("name"), logExcerpt(text, length));
        return false;
    }
    return m_tree->Key(name->data(), name->size());
}

bool JSONCefV8Parser::CefV8Builder::StartObject() { return startContainer(true); }

bool JSONCefV8Parser::CefV8Builder::StartArray() { return startContainer(false); }

bool JSONCefV8Parser::CefV8Builder::startContainer(bool isObject) {
    if (!m_tree)
        return false;
    if (m_depth >= size_t(kMaxDepth)) {
        VORLYN_LOG(Logging::Error, "JSONCefV8Parser")
            .setEventName(QStringLiteral("JSONNestingTooDeep"))
            .addMetadata(QStringLiteral("maxDepth"), kMaxDepth);
        return false;
    }
    if (!(isObject ? m_tree->StartObject() : m_tree->StartArray()))
        return false;
    // A slot is added just when the walk goes deeper than before. Otherwise an older container's
    // slot is used again, so both fields must be set anew.
    if (m_open.size() == m_depth)
        m_open.emplace_back();
    Open& open = m_open[m_depth++];
    open.isObject = isObject;
    open.elements = 0;
    return true;
}

bool JSONCefV8Parser::CefV8Builder::EndObject(rapidjson::SizeType memberCount) {
    if (!m_tree || m_depth == 0 || !m_open[m_depth - 1].isObject)
        return false;
    const Open& object = m_open[m_depth - 1];
    // Members of one name count each, as the parse reports them: the later value stays.
    if (object.elements != memberCount) {
        VORLYN_LOG(Logging::Error, "JSONCefV8Parser").setEventName(QStringLiteral("ObjectMissingMembers"));
        return false;
    }
    // Left before added is called, so that the closed object counts in its parent and not in
    // itself; the root's end then finds depth 0 and finishes the tree.
    --m_depth;
    return added(m_tree->EndObject());
}

bool JSONCefV8Parser::CefV8Builder::EndArray(rapidjson::SizeType elementCount) {
    if (!m_tree || m_depth == 0 || m_open[m_depth - 1].isObject)
        return false;
    if (m_open[m_depth - 1].elements != elementCount) {
        VORLYN_LOG(Logging::Error, "JSONCefV8Parser").setEventName(QStringLiteral("ArrayMissingElements"));
        return false;
    }
    --m_depth;
    return added(m_tree->EndArray());
}

void JSONCefV8Parser::CefV8Builder::reset() { m_value = nullptr; }

}  // namespace JS
}  // namespace Vorlyn
