#pragma once
// The wrapper of one section of a catalogue page or detail page: made when the model announces
// the section, it asks the browser-side section for its data at once (a refresh: the section
// exists there before it is announced) and shows "type", then "title", "subTitle", "seeAll",
// "seeAllCount" (the count's digits as text) and "items" as the section's updates bring them.
// It sends no destroy message: the browser-side section belongs to its page.
// Thread: the renderer thread (TID_RENDERER).

#include <string>

#include "catalogue/renderer/BaseJSObject.h"
#include "catalogue/ObjectMessageInterfaces.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogProxyInterface;

class JSPageSection : public BaseJSObject, public BaseObjectMessageInterface {
public:
    // `proxyInterface` is not kept: a section sends no create request.
    JSPageSection(const CefString& sectionId, const CefString& sectionType, CefRefPtr<CefV8Context> context,
                  CatalogProxyInterface* proxyInterface);
    ~JSPageSection() override;

    const CefString& getId() override { return m_sectionId; }
    void refresh() override { sendRefresh(); }

    void onUpdateObject(const std::string& json) override;

private:
    CefString m_sectionId;
};

}  // namespace Nuvex
}  // namespace Vorlyn
