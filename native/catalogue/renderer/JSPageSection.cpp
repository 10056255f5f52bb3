/*
 * Shows one section of a page: the constructor registers under the section's id, sets up the
 * script object and asks for the data, and later updates fill in the members.
 */
#include "catalogue/renderer/JSPageSection.h"

#include "binding/V8ContextScope.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

JSPageSection::JSPageSection(const CefString& sectionId, const CefString& sectionType,
                             CefRefPtr<CefV8Context> context, CatalogProxyInterface*)
    : BaseJSObject(context), BaseObjectMessageInterface(sectionId.ToString()), m_sectionId(sectionId) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    JS::V8ContextScope scope(context);
    makeScriptObject(sectionId);
    if (m_scriptObject) {
        m_scriptObject->SetValue("type", CefV8Value::CreateString(sectionType), V8_PROPERTY_ATTRIBUTE_NONE);
        // Until an update brings "items", the page finds the property present but undefined.
        m_scriptObject->SetValue("items", CefV8Value::CreateUndefined(), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    // Sent last, once the handler and the script object are there to take the answer.
    sendRefresh();
}

JSPageSection::~JSPageSection() { ProcessMessageRouter::instance().UnregisterMessageHandler(this); }

void JSPageSection::onUpdateObject(const std::string& json) {
    rapidjson::Document document;
    // An update that is not a JSON object is dropped whole, so the section goes on showing its
    // earlier members.
    if (!readUpdate(json, document) || !document.IsObject())
        return;
    JS::V8ContextScope scope(m_context);
    applyMembers(document, {{"title", Apply::Text},
                            {"subTitle", Apply::Text},
                            {"seeAll", Apply::ScriptValue},
                            {"seeAllCount", Apply::DecimalText},
                            {"items", Apply::ScriptValue}});
}

}  // namespace Nuvex
}  // namespace Vorlyn
