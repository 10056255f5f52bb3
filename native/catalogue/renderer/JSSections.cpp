#include "catalogue/renderer/JSSections.h"

#include "binding/V8ContextScope.h"
#include "catalogue/browser/CatalogDetail.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

JSSections::JSSections(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                       CatalogProxyInterface* proxyInterface, int32_t objectType,
                       const CefRefPtr<CefV8Value>* sharedScriptObject)
    : BaseJSObject(context),
      BaseObjectMessageInterface(CatalogDetail::detailId(descriptor->GetString("id").ToWString())),
      proxyInterface(proxyInterface),
      objectId(descriptor->GetString("id")),
      detailObjectId(CatalogDetail::detailId(descriptor->GetString("id").ToWString())) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    JS::V8ContextScope scope(context);
    makeScriptObject(detailObjectId, sharedScriptObject);
    askForModel(descriptor, objectType);
}

JSSections::~JSSections() {
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    sendDestroy();
}

void JSSections::onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType) {
    sections.add(scriptObject, context, proxyInterface, index, sectionId, sectionType,
                 PageSections::NegativeIndex::MinusOneLast);
}

void JSSections::onRemoveSection(int32_t index, const std::string& sectionId) {
    sections.remove(context, index, sectionId);
}

}  // namespace Nuvex
}  // namespace Vorlyn
