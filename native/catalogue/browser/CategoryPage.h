#pragma once
// The base of the landing pages whose top lists follow a chosen category: it answers the page's
// category change (an id the genre trees do not know is logged "InvalidCategoryId" and changes
// nothing), announces and fills a top-list section per answer, and writes the category lists of
// the genre trees into its state. Flags of sendObjectUpdate are the concrete page's; 0xffff asks
// for everything.
// Thread: the browser's UI thread (TID_UI).

#include <cstdint>
#include <memory>

#include <rapidjson/document.h>

#include "catalogue/browser/BaseObject.h"
#include "catalogue/browser/CatalogTypes.h"
#include "catalogue/browser/CatalogWriters.h"
#include "catalogue/browser/GenreData.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "catalogue/browser/PageSection.h"

namespace Vorlyn {
namespace Nuvex {

class CategoryPage : public BaseObject, public CategoryPageMessageInterface {
public:
    CategoryPage(const std::string& id, Catalog* catalog);

    virtual void sendObjectUpdate(uint32_t flags) = 0;
    virtual void setPageCategory(const StringImpl& categoryId, const StringImpl& categoryName) = 0;

    void onRefreshObject() override { sendObjectUpdate(0xffff); }
    void onChangePageCategory(const std::string& categoryId) override;

    // Fills the top-list section at `index` from the list of `itemType` in `document`, making it
    // first when the position is free; nothing when the document has no such list.
    void updateCategorySection(int32_t index, ItemType itemType, RankType rankType, const StringImpl& categoryId,
                               const rapidjson::Value& document);
    // "categories" for the hierarchy type: 0 the top-level genres, 2 the moods and the genres;
    // nothing for another type or while a tree it needs is empty.
    static void writeCategories(JsonWriter& writer, const GenreData& data, HierarchyType type);
    static std::shared_ptr<PageSection> makeTopSection(const StringImpl& sectionId, ItemType itemType,
                                                       RankType rankType, Catalog* catalog);

protected:
    LoadState m_loadState = LOADING;
};

}  // namespace Nuvex
}  // namespace Vorlyn
