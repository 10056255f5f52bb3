#include "catalogue/renderer/JSPageSection.h"

#include "binding/V8ContextScope.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

JSPageSection::JSPageSection(const CefString& sectionId, const CefString& sectionType,
                             CefRefPtr<CefV8Context> context, CatalogProxyInterface*)
    : BaseJSObject(context), BaseObjectMessageInterface(sectionId.ToString()), sectionId(sectionId) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    JS::V8ContextScope scope(context);
    makeScriptObject(sectionId);
    if (scriptObject) {
        scriptObject->SetValue("type", CefV8Value::CreateString(sectionType), V8_PROPERTY_ATTRIBUTE_NONE);
        scriptObject->SetValue("items", CefV8Value::CreateUndefined(), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    sendRefresh();
}

JSPageSection::~JSPageSection() { ProcessMessageRouter::instance().UnregisterMessageHandler(this); }

void JSPageSection::onUpdateObject(const std::string& json) {
    rapidjson::Document document;
    if (!readUpdate(json, document) || !document.IsObject())
        return;
    JS::V8ContextScope scope(context);
    applyMembers(document, {{"title", Apply::Text},
                            {"subTitle", Apply::Text},
                            {"seeAll", Apply::ScriptValue},
                            {"seeAllCount", Apply::DecimalText},
                            {"items", Apply::ScriptValue}});
}

}  // namespace Nuvex
}  // namespace Vorlyn
