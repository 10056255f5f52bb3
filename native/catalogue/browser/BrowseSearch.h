#pragma once
// The browse list of one item type that a search finds (browse type "search"): the items matching
// a keyword by relevance, or with no keyword the newly added or newly released items by
// popularity (the rank type "newly-added-nuvex" or "newly-released-nuvex" becomes the search's one
// restriction, "<rank type>" = "true"). Its total is the search's total count the page opened it
// with; each page is a one-type search of the browse service, rewritten by the search results'
// list writers. An answer that does not read as a search shows "queryFailed".
// Its state adds "itemType", "keyword", "count" (the total) and "offset".
// Log component "Nuvex_BrowseSearch".
// Thread: the browser's UI thread (TID_UI).

#include <cstdint>
#include <map>
#include <string>

#include "catalogue/browser/BrowseData.h"
#include "catalogue/browser/BrowseTamrel.h"

namespace Vorlyn {
namespace Nuvex {

class BrowseSearch : public BrowseListOf<BrowseTamrel> {
public:
    static CefRefPtr<BrowseSearch> create(const std::string& rankType, const std::string& itemType,
                                          const StringImpl& keyword, int32_t totalCount, const StringImpl& title,
                                          const StringImpl& cacheKey, Catalog* catalog);
    ~BrowseSearch() override;

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;

protected:
    const char* browseType() const override { return "search"; }
    const char* component() const override { return "Nuvex_BrowseSearch"; }
    std::wstring sendRequest() override;
    void writeMembers(JsonWriter& writer) override;

private:
    BrowseSearch(RankType rankType, ItemType itemType, const StringImpl& keyword, int32_t totalCount,
                 const StringImpl& title, const StringImpl& cacheKey, Catalog* catalog);

    const StringImpl m_keyword;
    SortBy m_sortBy = SORT_RELEVANCE;
    const ItemType m_itemType;
    std::map<std::string, std::string> m_restrictions;

    IMPLEMENT_REFCOUNTING(BrowseSearch);
};

}  // namespace Nuvex
}  // namespace Vorlyn
