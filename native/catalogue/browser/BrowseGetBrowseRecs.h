#pragma once
// The browse list of one recommendation widget (browse type "getBrowseRecs"): the recommendations
// service's widget, page by page up to 500 results. An answer's first widget gives the list its
// title and item type (its recommendation type) and its items, or its stations for a station
// widget; an answer without a widget (an empty array, or one that does not read as widgets,
// logged) sends nothing and ends the list where it is, loaded.
// Its state adds "itemType" and "offset".
// Log component "Nuvex_BrowseGetBrowseRecs".
// Thread: the browser's UI thread (TID_UI).

#include <string>

#include "catalogue/browser/BrowseData.h"
#include "catalogue/browser/MusicRecsTamrel.h"

namespace Vorlyn {
namespace Nuvex {

class BrowseGetBrowseRecs : public BrowseListOf<MusicRecsTamrel> {
public:
    static constexpr int32_t kMaxResults = 500;

    static CefRefPtr<BrowseGetBrowseRecs> create(const StringImpl& widgetId, const std::string& itemType,
                                                 const StringImpl& title, const StringImpl& cacheKey,
                                                 Catalog* catalog);

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;

protected:
    const char* browseType() const override { return "getBrowseRecs"; }
    const char* component() const override { return "Nuvex_BrowseGetBrowseRecs"; }
    std::wstring sendRequest() override;
    void writeMembers(JsonWriter& writer) override;

private:
    BrowseGetBrowseRecs(const StringImpl& widgetId, ItemType itemType, const StringImpl& title,
                        const StringImpl& cacheKey, Catalog* catalog);

    const StringImpl m_widgetId;
    ItemType m_itemType;

    IMPLEMENT_REFCOUNTING(BrowseGetBrowseRecs);
};

}  // namespace Nuvex
}  // namespace Vorlyn
