/*
 * Mirrors a landing page's model as a script object in the renderer. The constructor builds the
 * object with its empty sections array and then asks for the model; after that the router delivers
 * the model's messages, which change members or sections, while refreshes and category changes go
 * the other way. Destruction ends the registration and tells the model.
 */
#include "catalogue/JSCategoryPage.h"

#include "Util/src/LogStream.h"
#include "binding/V8ContextScope.h"
#include "catalogue/CatalogObjectType.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

JSCategoryPage::JSCategoryPage(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                               CatalogProxyInterface* proxyInterface)
    : BaseJSObject(context),
      CategoryPageMessageInterface(descriptor->GetString("id").ToString()),
      proxyInterface(proxyInterface),
      objectId(descriptor->GetString("id")) {
    // Registered before the model is asked for, so that its first messages find this handler.
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    JS::V8ContextScope scope(context);
    makeScriptObject(objectId);
    sections.makeArray(scriptObject);
    askForModel(descriptor, PAGE_OBJECT);
}

JSCategoryPage::~JSCategoryPage() {
    VORLYN_LOG(Logging::Trace, "Nuvex_JSCategoryPage");
    // Leaving the router comes first, so nothing more is delivered to an object being destroyed.
    // sendDestroy still works here, as the base that holds its message name outlives this body.
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    sendDestroy();
}

void JSCategoryPage::onUpdateObject(const std::string& json) {
    rapidjson::Document document;
    // Text that can't be read, or whose root is no object, such as an array, applies nothing.
    if (!readUpdate(json, document) || !document.IsObject())
        return;
    // The call comes from the router and not from a script, so the context has to be entered
    // before script values are made.
    JS::V8ContextScope scope(context);
    applyMembers(document, {{"currentCategory", Apply::ScriptValue},
                            {"categories", Apply::ScriptValue},
                            {"title", Apply::Text},
                            {"state", Apply::TextIfChanged}});
}

void JSCategoryPage::onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType) {
    sections.add(scriptObject, context, proxyInterface, index, sectionId, sectionType, PageSections::NegativeIndex::Last);
}

void JSCategoryPage::onRemoveSection(int32_t index, const std::string& sectionId) {
    sections.remove(context, index, sectionId);
}

}  // namespace Nuvex
}  // namespace Vorlyn
