#pragma once
// One section of a catalogue page: a title, a subtitle, a category id and a list of catalogue
// items as JSON text, under an id of its own. It answers its own per-object messages (a Refresh
// sends its state again) and sends its state under its own id:
//   {"title", "subTitle", <what writeSeeAll writes>, "seeAllCount" (when not 0), "items" (the list
//   embedded as JSON, when there is one)}.
// The "seeAll" object a subclass writes is what the page sends back to open the full list (a browse
// list); its "cacheKey" names the section's items in the broker's response cache, where every new
// list is stored for an hour under one key per section, until the section goes (a browse list
// opened later fetches its items itself). The type is kept in lower case.
// A section registers with the router while it lives; models hold it by shared pointer. The broker
// outlives every section.
// Thread: the browser's UI thread (TID_UI).

#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/browser/CatalogTypes.h"
#include "catalogue/browser/CatalogWriters.h"
#include "catalogue/ObjectMessageInterfaces.h"

namespace Vorlyn {
namespace Nuvex {

class Catalog;

class PageSection : public BaseObjectMessageInterface {
public:
    PageSection(const StringImpl& id, const StringImpl& type, Catalog* catalog);
    ~PageSection() override;
    PageSection(const PageSection&) = delete;
    PageSection& operator=(const PageSection&) = delete;

    // Stores what differs (a new list also goes to the cache) and sends the state when anything
    // did.
    void update(const std::string& items, const StringImpl& title, const StringImpl& subTitle,
                const StringImpl& categoryId);
    // What update stores, without sending: for a section not yet announced, whose object in the
    // renderer is made at the announcement. True when anything differed.
    bool store(const std::string& items, const StringImpl& title, const StringImpl& subTitle,
               const StringImpl& categoryId);
    void sendState();
    void saveItemsToCache();

    const StringImpl& sectionId() const { return m_id; }
    const StringImpl& sectionType() const { return m_type; }
    const StringImpl& sectionTitle() const { return m_title; }
    const StringImpl& sectionCacheKey() const { return m_cacheKey; }
    const std::string& sectionItems() const { return m_items; }

    void onRefreshObject() override { sendState(); }

protected:
    // Writes the subclass's "seeAll" member into the open state object.
    virtual void writeSeeAll(JsonWriter& writer) = 0;
    virtual int32_t seeAllCount() const { return 0; }

    Catalog* const m_catalog;
    const StringImpl m_id;
    StringImpl m_type;
    StringImpl m_title;
    StringImpl m_subTitle;
    StringImpl m_categoryId;
    std::string m_items;
    StringImpl m_cacheKey;
};

// The section of one top list of an item type by a rank type; "seeAll" opens the "getTop" list.
class GetTopPageSection : public PageSection {
public:
    GetTopPageSection(const StringImpl& id, ItemType itemType, RankType rankType, Catalog* catalog);

protected:
    void writeSeeAll(JsonWriter& writer) override;

private:
    const RankType m_rankType;
};

// `objectId` + "_Section_" + rankTypeName + "_" + itemTypeName.
StringImpl topSectionId(const StringImpl& objectId, ItemType itemType, RankType rankType);

}  // namespace Nuvex
}  // namespace Vorlyn
