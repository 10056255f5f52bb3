/*
 * Turns the JSON a browser-side model sends into properties of one script object. A subclass makes
 * the object with makeScriptObject() and requests its model with askForModel(); for each update it
 * calls readUpdate(), checks the document's type, enters the context and calls applyMembers(). The
 * methods that write properties do nothing while m_scriptObject is empty.
 */
#include "catalogue/renderer/BaseJSObject.h"

#include "binding/JSONCefV8Parser.h"
#include "Json/JsonDocument.h"
#include "binding/ObservableObject.h"
#include "catalogue/CatalogProxyInterface.h"

namespace Vorlyn {
namespace Nuvex {

BaseJSObject::BaseJSObject(CefRefPtr<CefV8Context> context) : m_context(context) {}

BaseJSObject::~BaseJSObject() = default;

CefRefPtr<CefV8Value> BaseJSObject::getV8Object() { return m_scriptObject; }

void BaseJSObject::makeScriptObject(const CefString& id, const CefRefPtr<CefV8Value>* shared) {
    m_scriptObject = shared && *shared ? *shared : CefV8Value::CreateObject(nullptr);
    // setId() writes to m_scriptObject, so the object must be assigned before this call.
    setId(id);
    JS::setObservable(m_scriptObject);
}

void BaseJSObject::askForModel(CefRefPtr<CefDictionaryValue> descriptor, int32_t type) {
    // Written into the caller's own dictionary, so a caller that needs its descriptor unchanged
    // must pass a copy.
    descriptor->SetInt("type", type);
    sendCreateObjectToBrowser(descriptor);
}

void BaseJSObject::setId(const CefString& id) {
    if (m_scriptObject)
        m_scriptObject->SetValue("_id", CefV8Value::CreateString(id),
                                 static_cast<CefV8Value::PropertyAttribute>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                                            V8_PROPERTY_ATTRIBUTE_DONTENUM));
}

void BaseJSObject::updateStringProperty(const std::string& name, const rapidjson::Value& value) {
    if (!value.IsString() || !m_scriptObject)
        return;
    // The explicit length keeps text that follows an embedded zero character.
    const CefString candidate(std::string(value.GetString(), value.GetStringLength()));
    if (m_scriptObject->HasValue(name)) {
        CefRefPtr<CefV8Value> present = m_scriptObject->GetValue(name);
        // A state of "loading" followed by an update that says "loading" again ends here, without
        // a write. A property that is not there yet is always set.
        if (present && present->GetStringValue() == candidate)
            return;
    }
    m_scriptObject->SetValue(name, CefV8Value::CreateString(candidate), V8_PROPERTY_ATTRIBUTE_NONE);
}

// True means only that the context is valid. A text that failed to parse also gives true, so
// callers must test IsObject() or IsArray() before they use the document.
bool BaseJSObject::readUpdate(const std::string& json, rapidjson::Document& document) {
    if (!m_context || !m_context->IsValid())
        return false;
    JS::getDocument(json, document);
    return true;
}

void BaseJSObject::setScriptValue(const std::string& name, const rapidjson::Value& value) {
    CefRefPtr<CefV8Value> converted = JS::JSONCefV8Parser::parse(value);
    if (converted && m_scriptObject)
        m_scriptObject->SetValue(name, converted, V8_PROPERTY_ATTRIBUTE_NONE);
}

void BaseJSObject::applyMembers(const rapidjson::Value& document, const std::vector<Member>& members) {
    if (!m_scriptObject)
        return;
    for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        const rapidjson::Value& value = member->value;
        // The breaks below leave the switch, not this loop, so a name listed twice would be
        // applied twice. A member that matches no entry sets nothing.
        for (const Member& listed : members) {
            if (name != listed.name)
                continue;
            switch (listed.apply) {
            case Apply::ScriptValue:
                setScriptValue(name, value);
                break;
            case Apply::Text:
                if (value.IsString())
                    m_scriptObject->SetValue(
                        name, CefV8Value::CreateString(std::string(value.GetString(), value.GetStringLength())),
                        V8_PROPERTY_ATTRIBUTE_NONE);
                break;
            case Apply::TextIfChanged:
                updateStringProperty(name, value);
                break;
            case Apply::Unsigned:
                // Accepts 0 to 4294967295; a -1 or 1.5 leaves the property as it was.
                if (value.IsUint())
                    m_scriptObject->SetValue(name, CefV8Value::CreateUInt(value.GetUint()), V8_PROPERTY_ATTRIBUTE_NONE);
                break;
            case Apply::DecimalText:
                // Script numbers are exact only up to 2^53: 9007199254740993 would turn into
                // 9007199254740992, so the digits go over as text. Values from 2^63 up fail
                // IsInt64() and take the unsigned branch.
                if (value.IsInt64() || value.IsUint64())
                    m_scriptObject->SetValue(
                        name,
                        CefV8Value::CreateString(value.IsInt64() ? std::to_string(value.GetInt64())
                                                                 : std::to_string(value.GetUint64())),
                        V8_PROPERTY_ATTRIBUTE_NONE);
                break;
            }
        }
    }
}

}  // namespace Nuvex
}  // namespace Vorlyn
