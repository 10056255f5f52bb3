/*
 * Mirrors the browse page's model in one script object and its results array. The constructor sets
 * up both and then asks for the model; after that the router delivers updates, added results and
 * clears, each of which drops out if the context is gone and enters it before touching script
 * values. m_resultsArray is the array that added results are written to, and a clear replaces it.
 */
#include "catalogue/renderer/JSBrowseData.h"

#include <cstdint>

#include "Util/src/LogStream.h"
#include "binding/JSONCefV8Parser.h"
#include "binding/V8ContextScope.h"
#include "catalogue/CatalogObjectType.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

const char kBrowseDataId[] = "Nuvex_BrowseData";

}  // namespace

JSBrowseData::JSBrowseData(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                           CatalogProxyInterface*)
    : BaseJSObject(context), BrowseDataMessageInterface(kBrowseDataId), m_objectId(kBrowseDataId) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    // Script objects and arrays can only be created inside an entered context.
    JS::V8ContextScope scope(context);
    makeScriptObject(m_objectId);
    m_resultsArray = CefV8Value::CreateArray(0);
    if (m_scriptObject) {
        m_scriptObject->SetValue("results", m_resultsArray, V8_PROPERTY_ATTRIBUTE_NONE);
        m_scriptObject->SetValue("state", CefV8Value::CreateString("loading"), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    // Asked for last, so that the handler is registered and the object complete before the model's
    // first message can arrive.
    askForModel(descriptor, PAGE_OBJECT);
}

JSBrowseData::~JSBrowseData() {
    // Leaves the router first, so that no message is delivered to a wrapper being destroyed.
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    sendDestroy();
}

void JSBrowseData::onUpdateObject(const std::string& json) {
    rapidjson::Document document;
    if (!readUpdate(json, document))
        return;
    if (!document.IsObject()) {
        VORLYN_LOG(Logging::Error, "Nuvex_BrowseData").setEventName(QStringLiteral("noJsonObjectinUpdate"));
        return;
    }
    JS::V8ContextScope scope(m_context);
    applyMembers(document, {{"currentCategory", Apply::ScriptValue},
                            {"categories", Apply::ScriptValue},
                            {"subTitle", Apply::TextIfChanged},
                            {"title", Apply::TextIfChanged},
                            {"state", Apply::TextIfChanged},
                            {"keyword", Apply::TextIfChanged},
                            {"itemType", Apply::TextIfChanged},
                            {"browseType", Apply::TextIfChanged},
                            {"count", Apply::Unsigned},
                            {"offset", Apply::Unsigned}});
}

void JSBrowseData::onAddResults(int32_t startIndex, const std::string& data) {
    rapidjson::Document document;
    if (!readUpdate(data, document) || !document.IsArray() || !m_resultsArray)
        return;
    JS::V8ContextScope scope(m_context);
    // 64 bits wide, so that counting past INT32_MAX cannot overflow: from 2147483647, a second
    // element gets 2147483648 and is skipped below.
    int64_t index = startIndex;
    for (const rapidjson::Value& element : document.GetArray()) {
        CefRefPtr<CefV8Value> value = JS::JSONCefV8Parser::parse(element);
        if (value && index >= 0 && index <= INT32_MAX)
            m_resultsArray->SetValue(static_cast<int>(index), value);
        // Advances for a skipped element too, which keeps later ones in place: with startIndex 24
        // and a second element that cannot be converted, 24 and 26 are set and 25 is left alone.
        ++index;
    }
    if (m_scriptObject)
        m_scriptObject->SetValue("results", m_resultsArray, V8_PROPERTY_ATTRIBUTE_NONE);
}

void JSBrowseData::onClearResults() {
    if (!m_context || !m_context->IsValid())
        return;
    JS::V8ContextScope scope(m_context);
    // A new array rather than an emptied one: a script still holding the old array keeps its
    // elements, and later results go to the new one.
    m_resultsArray = CefV8Value::CreateArray(0);
    if (m_scriptObject && m_resultsArray)
        m_scriptObject->SetValue("results", m_resultsArray, V8_PROPERTY_ATTRIBUTE_NONE);
}

}  // namespace Nuvex
}  // namespace Vorlyn
