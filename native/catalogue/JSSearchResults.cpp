/*
 * Mirrors the results page of one keyword as a script object in the renderer. Construction
 * registers the message handler, builds the object with its empty sections array and its keyword,
 * and only then asks for the model. Updates and section messages from the model arrive through the
 * router and are applied to that object.
 */
#include "catalogue/JSSearchResults.h"

#include "Util/src/LogStream.h"
#include "binding/V8ContextScope.h"
#include "catalogue/CatalogObjectType.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

JSSearchResults::JSSearchResults(const CefString& keyword, CefRefPtr<CefDictionaryValue> descriptor,
                                 CefRefPtr<CefV8Context> context, CatalogProxyInterface* proxyInterface)
    : BaseJSObject(context),
      SearchResultsMessageInterface(descriptor->GetString("id").ToString()),
      objectId(descriptor->GetString("id")),
      searchKeyword(keyword),
      proxyInterface(proxyInterface) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    JS::V8ContextScope scope(context);
    makeScriptObject(objectId);
    sections.makeArray(scriptObject);
    // Without a script object only the keyword is skipped; the model is asked for all the same.
    if (scriptObject)
        scriptObject->SetValue("keyword", CefV8Value::CreateString(searchKeyword), V8_PROPERTY_ATTRIBUTE_NONE);
    // Comes last, because the handler, the object and its array must be there before the model's
    // messages arrive.
    askForModel(descriptor, PAGE_OBJECT);
}

JSSearchResults::~JSSearchResults() {
    VORLYN_LOG(Logging::Trace, "Nuvex_JSSearchResults");
    // Unregistering first stops deliveries; the destroy message can still be sent, since its name
    // lives in the base.
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    sendDestroy();
}

void JSSearchResults::onUpdateObject(const std::string& json) {
    rapidjson::Document document;
    if (!readUpdate(json, document) || !document.IsObject())
        return;
    JS::V8ContextScope scope(context);
    // "keyword" is applied as a member for the page only: searchKeyword, and with it keyword(),
    // stays as constructed.
    applyMembers(document, {{"currentCategory", Apply::ScriptValue},
                            {"categories", Apply::ScriptValue},
                            {"title", Apply::Text},
                            {"state", Apply::TextIfChanged},
                            {"keyword", Apply::TextIfChanged}});
}

void JSSearchResults::onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType) {
    sections.add(scriptObject, context, proxyInterface, index, sectionId, sectionType, PageSections::NegativeIndex::Last);
}

void JSSearchResults::onRemoveSection(int32_t index, const std::string& sectionId) {
    sections.remove(context, index, sectionId);
}

}  // namespace Nuvex
}  // namespace Vorlyn
