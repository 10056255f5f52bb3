/*
 * Keeps a map of section wrappers and a script array in step: the map decides whether a section is
 * known, and the array shows its script object at the caller's index.
 */
#include "catalogue/renderer/PageSections.h"

#include "binding/V8ContextScope.h"

namespace Vorlyn {
namespace Nuvex {

void PageSections::makeArray(CefRefPtr<CefV8Value> owner) {
    sectionsArray = CefV8Value::CreateArray(0);
    if (owner && sectionsArray)
        owner->SetValue("sections", sectionsArray, V8_PROPERTY_ATTRIBUTE_NONE);
}

void PageSections::add(CefRefPtr<CefV8Value> owner, CefRefPtr<CefV8Context> context,
                       CatalogProxyInterface* proxyInterface, int32_t index, const std::string& sectionId,
                       const std::string& sectionType, NegativeIndex rule) {
    if (sectionsById.count(sectionId))
        return;
    JS::V8ContextScope scope(context);
    if (!sectionsArray)
        makeArray(owner);
    CefRefPtr<JSPageSection> section = new JSPageSection(sectionId, sectionType, context, proxyInterface);
    sectionsById[sectionId] = section;
    // The map already holds the new section here, so its size counts it: with two sections held, a
    // third added at -1 goes to 3 - 1 = 2.
    if (index < 0 && (rule == NegativeIndex::Last || index == -1))
        index = static_cast<int32_t>(sectionsById.size()) - 1;
    if (sectionsArray && section->getV8Object())
        sectionsArray->SetValue(index, section->getV8Object());
}

void PageSections::remove(CefRefPtr<CefV8Context> context, int32_t index, const std::string& sectionId) {
    if (!sectionsById.erase(sectionId))
        return;
    JS::V8ContextScope scope(context);
    // The index is not looked up, so the caller must pass the one where this section stands.
    if (sectionsArray)
        sectionsArray->SetValue(index, CefV8Value::CreateUndefined());
}

}  // namespace Nuvex
}  // namespace Vorlyn
