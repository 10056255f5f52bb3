#pragma once
// The browse list of a top list (browse type "getTop"): one item type by one rank type in one
// genre (the category id, "0" for all genres), from the browse service's getTop. An answer gives
// the list its title; one without the item type's list, a "title" or a "subTitle" text (or with
// another status than 200) ends the list where it is (logged) and shows it loaded. A category
// change to an id the genre data names starts over in that genre.
// Its state adds "itemType", "offset", "categories" (the top-level genres) and "currentCategory"
// {"name", "id"}.
// Log component "Nuvex_BrowseGetTop".
// Thread: the browser's UI thread (TID_UI).

#include <string>

#include "catalogue/browser/BrowseData.h"
#include "catalogue/browser/BrowseTamrel.h"

namespace Vorlyn {
namespace Nuvex {

class BrowseGetTop : public BrowseListOf<BrowseTamrel> {
public:
    static CefRefPtr<BrowseGetTop> create(const std::string& rankType, const std::string& itemType,
                                          const StringImpl& categoryId, const StringImpl& title,
                                          const StringImpl& cacheKey, Catalog* catalog);
    ~BrowseGetTop() override;

    void onChangePageCategory(const std::string& categoryId) override;
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;

protected:
    const char* browseType() const override { return "getTop"; }
    const char* component() const override { return "Nuvex_BrowseGetTop"; }
    std::wstring sendRequest() override;
    void writeMembers(JsonWriter& writer) override;

private:
    BrowseGetTop(RankType rankType, ItemType itemType, const StringImpl& categoryId, const StringImpl& title,
                 const StringImpl& cacheKey, Catalog* catalog);

    const RankType m_rankType;
    const ItemType m_itemType;
    StringImpl m_categoryId;
    StringImpl m_categoryName;

    IMPLEMENT_REFCOUNTING(BrowseGetTop);
};

}  // namespace Nuvex
}  // namespace Vorlyn
