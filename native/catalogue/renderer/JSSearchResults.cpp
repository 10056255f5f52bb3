/*
 * Puts the keyword on the results page's script object, then asks for the model with the
 * descriptor.
 */
#include "catalogue/renderer/JSSearchResults.h"

#include "Util/src/LogStream.h"
#include "binding/V8ContextScope.h"
#include "catalogue/CatalogObjectType.h"

namespace Vorlyn {
namespace Nuvex {

// Passing "keyword" to the base adds it to the update members that are set when changed.
JSSearchResults::JSSearchResults(const CefString& keyword, CefRefPtr<CefDictionaryValue> descriptor,
                                 CefRefPtr<CefV8Context> context, CatalogProxyInterface* proxyInterface)
    : JSSectionPage(descriptor, context, proxyInterface, {"keyword"}), m_keyword(keyword) {
    if (m_scriptObject) {
        JS::V8ContextScope scope(context);
        // Set here so that the page can read it before the first update.
        m_scriptObject->SetValue("keyword", CefV8Value::CreateString(m_keyword), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    askForModel(descriptor, PAGE_OBJECT);
}

JSSearchResults::~JSSearchResults() { VORLYN_LOG(Logging::Trace, "Nuvex_JSSearchResults"); }

}  // namespace Nuvex
}  // namespace Vorlyn
