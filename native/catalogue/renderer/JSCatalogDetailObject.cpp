#include "catalogue/renderer/JSCatalogDetailObject.h"

#include "Util/src/LogStream.h"
#include "binding/V8ContextScope.h"
#include "catalogue/CatalogObjectType.h"

namespace Vorlyn {
namespace Nuvex {

JSCatalogDetailObject::JSCatalogDetailObject(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                                             CatalogProxyInterface* proxyInterface, int32_t objectType)
    : BaseJSObject(context),
      descriptor(descriptor),
      proxyInterface(proxyInterface),
      objectType(objectType),
      detailPageId(descriptor->GetString("id").ToString() + "_DetailPage") {
    {
        JS::V8ContextScope scope(context);
        scriptObject = CefV8Value::CreateObject(nullptr);
    }
    const int32_t itemType = itemTypeOfDetail(objectType);
    catalogObject = new JSCatalogObject(descriptor->Copy(true), context, proxyInterface, itemType, &scriptObject);
    if (itemType != objectType)
        createSections();
}

JSCatalogDetailObject::~JSCatalogDetailObject() {
    VORLYN_LOG(Logging::Trace, "Nuvex_JSCatalogDetailObject");
    sections = nullptr;
    catalogObject = nullptr;
}

void JSCatalogDetailObject::refresh() {
    catalogObject->refresh();
    if (sections)
        sections->refresh();
}

void JSCatalogDetailObject::createSections() {
    objectType = detailTypeOfItem(objectType);
    // The old sections go first: the new ones take over the same message names.
    sections = nullptr;
    sections = new JSSections(descriptor->Copy(true), context, proxyInterface, objectType, &scriptObject);
}

}  // namespace Nuvex
}  // namespace Vorlyn
