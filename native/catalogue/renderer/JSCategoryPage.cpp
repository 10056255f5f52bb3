/*
 * Adds to the page of sections only the request for its model.
 */
#include "catalogue/renderer/JSCategoryPage.h"

#include "Util/src/LogStream.h"
#include "catalogue/CatalogObjectType.h"

namespace Vorlyn {
namespace Nuvex {

JSCategoryPage::JSCategoryPage(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                               CatalogProxyInterface* proxyInterface)
    : JSSectionPage(descriptor, context, proxyInterface, {}) {
    // The base constructor has already registered the handler and made "sections", which the
    // model's answer needs.
    askForModel(descriptor, PAGE_OBJECT);
}

JSCategoryPage::~JSCategoryPage() { VORLYN_LOG(Logging::Trace, "Nuvex_JSCategoryPage"); }

}  // namespace Nuvex
}  // namespace Vorlyn
