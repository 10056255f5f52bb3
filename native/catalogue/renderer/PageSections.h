#pragma once
// The sections of a catalogue page or of an item's detail page, as its wrapper holds them: one
// section wrapper per section id, and the script array "sections" of the page's object in which
// each section's script object stands at the index the model gave. A section added twice is made
// once; a removed section leaves a hole (undefined), the array keeping its length; removing an
// unknown section changes nothing. The section wrappers live while they are held here, even
// when the page still reaches their script objects.
// Thread: the renderer thread (TID_RENDERER).

#include <cstdint>
#include <map>
#include <string>

#include "catalogue/renderer/JSPageSection.h"

namespace Vorlyn {
namespace Nuvex {

class PageSections {
public:
    // Where a negative index puts a new section.
    enum class NegativeIndex {
        Last,        // any negative index: the last position, counting the new section
        MinusOneLast,  // -1 only; another negative index is handed to the array, which refuses it
    };

    // Makes the empty array and sets it as "sections" of `owner`. REQUIRES: the context is entered.
    void makeArray(CefRefPtr<CefV8Value> owner);
    // Makes the section wrapper, which asks the model for the section's data, and puts its script
    // object into the array, which is made first when there is none.
    void add(CefRefPtr<CefV8Value> owner, CefRefPtr<CefV8Context> context, CatalogProxyInterface* proxyInterface,
             int32_t index, const std::string& sectionId, const std::string& sectionType, NegativeIndex rule);
    void remove(CefRefPtr<CefV8Context> context, int32_t index, const std::string& sectionId);

    std::map<std::string, CefRefPtr<JSPageSection>> sectionsById;
    CefRefPtr<CefV8Value> sectionsArray;
};

}  // namespace Nuvex
}  // namespace Vorlyn
