/*
 * Shows a catalogue item and its detail sections on one script object, by giving two wrappers the
 * same m_scriptObject. The item wrapper is made in the constructor, the section wrapper there or
 * by a later createSections().
 */
#include "catalogue/renderer/JSCatalogDetailObject.h"

#include "Util/src/LogStream.h"
#include "binding/V8ContextScope.h"
#include "catalogue/CatalogObjectType.h"

namespace Vorlyn {
namespace Nuvex {

JSCatalogDetailObject::JSCatalogDetailObject(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                                             CatalogProxyInterface* proxyInterface, int32_t objectType)
    : BaseJSObject(context),
      m_descriptor(descriptor),
      m_proxyInterface(proxyInterface),
      m_objectType(objectType),
      m_detailPageId(descriptor->GetString("id").ToString() + "_DetailPage") {
    {
        JS::V8ContextScope scope(context);
        m_scriptObject = CefV8Value::CreateObject(nullptr);
    }
    const int32_t itemType = itemTypeOfDetail(objectType);
    // A copy, because m_descriptor must stay as it came for createSections() to copy again.
    m_catalogObject = new JSCatalogObject(descriptor->Copy(true), context, proxyInterface, itemType, &m_scriptObject);
    // The two differ only when objectType is a detail type; for a plain item type the sections
    // wait for createSections().
    if (itemType != objectType)
        createSections();
}

JSCatalogDetailObject::~JSCatalogDetailObject() {
    VORLYN_LOG(Logging::Trace, "Nuvex_JSCatalogDetailObject");
    m_sections = nullptr;
    m_catalogObject = nullptr;
}

void JSCatalogDetailObject::refresh() {
    m_catalogObject->refresh();
    // An item whose sections have not been created has none to refresh.
    if (m_sections)
        m_sections->refresh();
}

void JSCatalogDetailObject::createSections() {
    m_objectType = detailTypeOfItem(m_objectType);
    // The old sections go first: the new ones take over the same message names.
    m_sections = nullptr;
    m_sections = new JSSections(m_descriptor->Copy(true), m_context, m_proxyInterface, m_objectType, &m_scriptObject);
}

}  // namespace Nuvex
}  // namespace Vorlyn
