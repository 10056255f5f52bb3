/*
 * Runs the detail side of an item: it registers under the detail id, asks for the detail model and
 * passes the sections it announces on to PageSections.
 */
#include "catalogue/renderer/JSSections.h"

#include "binding/V8ContextScope.h"
#include "catalogue/CatalogObjectType.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

// The message name is the detail id, while the descriptor keeps the item's own id. The item's
// wrapper can so be registered at the same time without the two sharing messages.
JSSections::JSSections(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                       CatalogProxyInterface* proxyInterface, int32_t objectType,
                       const CefRefPtr<CefV8Value>* sharedScriptObject)
    : BaseJSObject(context),
      BaseObjectMessageInterface(detailId(descriptor->GetString("id").ToWString())),
      m_proxyInterface(proxyInterface),
      m_objectId(descriptor->GetString("id")),
      m_detailObjectId(detailId(descriptor->GetString("id").ToWString())) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    JS::V8ContextScope scope(context);
    makeScriptObject(m_detailObjectId, sharedScriptObject);
    askForModel(descriptor, objectType);
}

JSSections::~JSSections() {
    // Off the router before the model is told, so that no pointer to this object stays behind
    // there.
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    sendDestroy();
}

void JSSections::onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType) {
    // The proxy interface is kept from the constructor for this call, since sections are announced
    // later.
    m_sections.add(m_scriptObject, m_context, m_proxyInterface, index, sectionId, sectionType,
                   PageSections::NegativeIndex::MinusOneLast);
}

void JSSections::onRemoveSection(int32_t index, const std::string& sectionId) {
    m_sections.remove(m_context, index, sectionId);
}

}  // namespace Nuvex
}  // namespace Vorlyn
