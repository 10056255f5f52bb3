/*
 * Joins one catalogue item's wrapper to the message router for as long as it lives and turns each
 * update from the model into one property of the script object.
 */
#include "catalogue/renderer/JSCatalogObject.h"

#include <QString>

#include "binding/V8ContextScope.h"
#include "catalogue/CatalogObjectType.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

JSCatalogObject::JSCatalogObject(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                                 CatalogProxyInterface*, int32_t objectType,
                                 const CefRefPtr<CefV8Value>* sharedScriptObject)
    : BaseJSObject(context),
      BaseObjectMessageInterface(descriptor->GetString("id").ToString()),
      m_objectId(descriptor->GetString("id")),
      m_objectType(objectType) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    JS::V8ContextScope scope(context);
    makeScriptObject(m_objectId, sharedScriptObject);
    // Comes last: by now the handler is registered and the script object exists, so an answer
    // finds both.
    askForModel(descriptor, objectType);
}

JSCatalogObject::~JSCatalogObject() {
    // Leaves the router first, so that it holds no pointer to this wrapper once the destructor is
    // done.
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    sendDestroy();
}

void JSCatalogObject::onUpdateObject(const std::string& json) {
    rapidjson::Document document;
    if (!readUpdate(json, document) || !m_scriptObject)
        return;
    JS::V8ContextScope scope(m_context);
    // The type's name in lower case names the property.
    const std::string property = QString::fromStdWString(itemPageTypeName(m_objectType)).toLower().toStdString();
    setScriptValue(property, document);
}

}  // namespace Nuvex
}  // namespace Vorlyn
