/*
 * Builds one script value from a replay of JSON events. parse feeds the events to a top-level
 * builder. Values, names and container ends run down the m_child chain to the innermost open
 * container, and a finished container goes back one link, where it is added just as a scalar is.
 * When an event answers false, parse returns null rather than a partial tree.
 */
#include "bridge/JSONCefV8Parser.h"

#include "Util/src/LogStream.h"
#include "bridge/JsonReplay.h"

namespace Vorlyn {
namespace JS {

CefRefPtr<CefV8Value> JSONCefV8Parser::parse(const rapidjson::Value& value) {
    CefRefPtr<CefV8Builder> builder = new CefV8Builder(CefV8Builder::TopLevel);
    if (replayJson(value, *builder))
        return builder->getValue();
    builder->reset();
    return nullptr;
}

JSONCefV8Parser::CefV8Builder::CefV8Builder(int mode) : CefV8Builder(mode, 1) {}

JSONCefV8Parser::CefV8Builder::CefV8Builder(int mode, int depth) : m_mode(mode), m_depth(depth) {}

bool JSONCefV8Parser::CefV8Builder::Null() {
    addValue(CefV8Value::CreateNull());
    return true;
}

bool JSONCefV8Parser::CefV8Builder::Bool(bool value) {
    addValue(CefV8Value::CreateBool(value));
    return true;
}

bool JSONCefV8Parser::CefV8Builder::Int(int value) {
    addValue(CefV8Value::CreateInt(value));
    return true;
}

bool JSONCefV8Parser::CefV8Builder::Uint(unsigned value) {
    addValue(CefV8Value::CreateUInt(value));
    return true;
}

// Script numbers hold 53 bits: 64-bit integers travel as their decimal text.
bool JSONCefV8Parser::CefV8Builder::Int64(int64_t value) {
    // As a script number 9007199254740993 (2^53 + 1) would round to 9007199254740992; as text it
    // keeps its last digit.
    addValue(CefV8Value::CreateString(std::to_string(value)));
    return true;
}

bool JSONCefV8Parser::CefV8Builder::Uint64(uint64_t value) {
    addValue(CefV8Value::CreateString(std::to_string(value)));
    return true;
}

bool JSONCefV8Parser::CefV8Builder::Double(double value) {
    addValue(CefV8Value::CreateDouble(value));
    return true;
}

bool JSONCefV8Parser::CefV8Builder::String(const char* text, rapidjson::SizeType length, bool) {
    // The length decides where the text ends, not a zero byte. The copy made here is why the flag
    // about the buffer's lifetime can be ignored.
    addValue(CefV8Value::CreateString(std::string(text, length)));
    return true;
}

bool JSONCefV8Parser::CefV8Builder::Key(const char* text, rapidjson::SizeType length, bool) {
    setKey(std::string(text, length));
    return true;
}

bool JSONCefV8Parser::CefV8Builder::StartObject() { return startContainer(BuildingObject); }

bool JSONCefV8Parser::CefV8Builder::StartArray() { return startContainer(BuildingArray); }

bool JSONCefV8Parser::CefV8Builder::EndObject(rapidjson::SizeType memberCount) {
    return finishObject(memberCount) != nullptr;
}

bool JSONCefV8Parser::CefV8Builder::EndArray(rapidjson::SizeType elementCount) {
    return finishArray(elementCount) != nullptr;
}

void JSONCefV8Parser::CefV8Builder::reset() { m_value = nullptr; }

bool JSONCefV8Parser::CefV8Builder::holdsContainer() const {
    return m_value && (m_value->IsObject() || m_value->IsArray());
}

void JSONCefV8Parser::CefV8Builder::addValue(CefRefPtr<CefV8Value> value) {
    // While a child is open the value belongs further down. This builder's own pending name waits
    // in m_key until the child's container comes back through here.
    if (m_child) {
        m_child->addValue(value);
    } else if (m_hasKey && m_mode == BuildingObject) {
        // A later member of one name replaces the earlier one, as JSON.parse does.
        m_value->SetValue(m_key, value, V8_PROPERTY_ATTRIBUTE_NONE);
        // The name is used up, so the next value needs a Key of its own. m_members counts values
        // received, not distinct names: {"a":1,"a":2} gives 2 and agrees with an end count of 2.
        m_hasKey = false;
        ++m_members;
    } else if (m_mode == BuildingArray) {
        m_elements.push_back(value);
    } else if (m_mode == TopLevel) {
        m_done = true;
        m_value = value;
    }
    // Otherwise a member without its name: dropped, and its object is refused at its end.
}

void JSONCefV8Parser::CefV8Builder::setKey(const std::string& name) {
    CefV8Builder* last = this;
    while (last->m_child)
        last = last->m_child.get();
    last->m_key = name;
    last->m_hasKey = true;
}

bool JSONCefV8Parser::CefV8Builder::startContainer(Mode mode) {
    // A fresh child holds no container yet, so the recursion stops there and opens it. Depth is
    // tested before a child is made: the builder at depth 512 can hold a container, but one inside
    // it is refused.
    if (holdsContainer()) {
        if (!m_child) {
            if (m_depth >= kMaxDepth) {
                VORLYN_LOG(Logging::Error, "JSONCefV8Parser")
                    .setEventName(QStringLiteral("JSONNestingTooDeep"))
                    .addMetadata(QStringLiteral("maxDepth"), kMaxDepth);
                return false;
            }
            m_child = new CefV8Builder(mode, m_depth + 1);
        }
        return m_child->startContainer(mode);
    }
    m_mode = mode;
    // The empty array only marks the container as open for holdsContainer; finishArray replaces
    // it.
    m_value = mode == BuildingObject ? CefV8Value::CreateObject(nullptr) : CefV8Value::CreateArray(0);
    return m_value != nullptr;
}

CefRefPtr<CefV8Value> JSONCefV8Parser::CefV8Builder::finishInChild(
    CefRefPtr<CefV8Value> (CefV8Builder::*finish)(rapidjson::SizeType), rapidjson::SizeType count) {
    // The end event recurses to the innermost builder, and only its direct parent sees m_done and
    // takes the result. For {"a":[1,2]}, EndArray(2) finishes the child, the object drops it, and
    // addValue, now without a child, stores the array under "a". A refused child is not done, so
    // nothing is added.
    CefRefPtr<CefV8Value> finished = (m_child.get()->*finish)(count);
    if (m_child->m_done) {
        m_child = nullptr;
        addValue(finished);
    }
    return finished;
}

CefRefPtr<CefV8Value> JSONCefV8Parser::CefV8Builder::finishArray(rapidjson::SizeType count) {
    if (m_child)
        return finishInChild(&CefV8Builder::finishArray, count);
    if (m_elements.size() != count) {
        VORLYN_LOG(Logging::Error, "JSONCefV8Parser").setEventName(QStringLiteral("ArrayMissingElements"));
        return nullptr;
    }
    m_done = true;
    m_value = CefV8Value::CreateArray(static_cast<int>(count));
    // Elements leave the queue from the front, which keeps document order; [7,8] puts 7 at index 0
    // and 8 at index 1.
    for (int i = 0; m_value && i < m_value->GetArrayLength(); ++i) {
        m_value->SetValue(i, m_elements.front());
        m_elements.pop_front();
    }
    return m_value;
}

CefRefPtr<CefV8Value> JSONCefV8Parser::CefV8Builder::finishObject(rapidjson::SizeType count) {
    if (m_child)
        return finishInChild(&CefV8Builder::finishObject, count);
    if (!m_value || m_members != count) {
        VORLYN_LOG(Logging::Error, "JSONCefV8Parser").setEventName(QStringLiteral("ObjectMissingMembers"));
        return nullptr;
    }
    m_done = true;
    return m_value;
}

}  // namespace JS
}  // namespace Vorlyn
