#pragma once
// The base of every browser-side catalogue model (item, detail, landing page, search results,
// browse list): its object id, the broker that made it, and the page sections it has announced to
// its wrapper in the renderer, by position. A section is announced with AddSection (its id, type
// and position), filled by its own Update messages, and withdrawn with RemoveSection; the model
// itself sends its state through the message interface it also derives from, under the same id.
// A second section at a taken position is refused (logged "addSectionCalledForExistingSection")
// and the held one is announced again; filling a position without a section is logged
// ("updateSectionFailure") and sends nothing.
// Thread: the browser's UI thread (TID_UI). The reference count is the concrete class's.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "catalogue/browser/CatalogEntries.h"
#include "platform/cef/cef_base.h"

namespace Vorlyn {
namespace Nuvex {

class Catalog;
class PageSection;

class BaseObject : public virtual CefBase {
public:
    BaseObject(const std::string& id, Catalog* catalog);
    ~BaseObject() override;
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;

    // Stores the section at `index` unless one is held there, then announces the held one.
    void addSection(int32_t index, const std::shared_ptr<PageSection>& section);
    // addSection, then the held section sends its state: for a section made with its content,
    // which it could not send before the renderer's object for it was made at the announcement.
    void addFilledSection(int32_t index, const std::shared_ptr<PageSection>& section);
    // Changes the content of the section at `index` (PageSection::update).
    void updateSection(int32_t index, const std::string& items, const StringImpl& title, const StringImpl& subTitle,
                       const StringImpl& categoryId);
    // Announces every held section again (each logs the warning of a taken position) and has each
    // send its state: for a page object made anew for this model.
    void resendSections();
    // Withdraws every section, lowest position first.
    void removeAllSections();
    // The position of the first section whose id is `sectionId`, or -1.
    int32_t sectionIndexOf(const StringImpl& sectionId) const;
    bool hasSection(int32_t index) const { return m_sections.count(index) != 0; }

    const std::string& objectId() const { return m_objectId; }
    Catalog* owner() const { return m_catalog; }

protected:
    std::map<int32_t, std::shared_ptr<PageSection>> m_sections;
    Catalog* const m_catalog;
    const std::string m_objectId;
};

}  // namespace Nuvex
}  // namespace Vorlyn
