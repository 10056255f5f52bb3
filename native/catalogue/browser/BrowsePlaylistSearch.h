#pragma once
// The browse list of the playlists of one category (browse type "playlistSearch"): a node of the
// playlist tree (a mood or theme) is searched as the restriction "moodAndTheme", any other id as
// the browse node, the playlists by popularity and never from the cache. Each answer sets the
// total; its playlists reach the page only when the answer holds a "playlistList" array and an
// integer "totalCount"."playlist"."totalResultCount" that is not 0 (isValidResponse).
// A category change to an id the genre data names starts over in that category.
// Its state adds "itemType" ("playlist"), "offset", "categories" (the moods and the genres) and
// "currentCategory" {"name", "id"}.
// Log component "Nuvex_BrowsePlaylistSearch".
// Thread: the browser's UI thread (TID_UI).

#include <cstdint>
#include <string>

#include "catalogue/browser/BrowseData.h"
#include "catalogue/browser/BrowseTamrel.h"

namespace Vorlyn {
namespace Nuvex {

class BrowsePlaylistSearch : public BrowseListOf<BrowseTamrel> {
public:
    static CefRefPtr<BrowsePlaylistSearch> create(const StringImpl& categoryId, const StringImpl& categoryName,
                                                  const StringImpl& title, Catalog* catalog);
    ~BrowsePlaylistSearch() override;

    // True when the answer's shape is usable; `total` is then its playlist total, else 0.
    static bool isValidResponse(const rapidjson::Value& document, int32_t& total);

    void onChangePageCategory(const std::string& categoryId) override;
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;

protected:
    const char* browseType() const override { return "playlistSearch"; }
    const char* component() const override { return "Nuvex_BrowsePlaylistSearch"; }
    std::wstring sendRequest() override;
    void writeMembers(JsonWriter& writer) override;

private:
    BrowsePlaylistSearch(const StringImpl& categoryId, const StringImpl& categoryName, const StringImpl& title,
                         Catalog* catalog);

    StringImpl m_categoryId;
    StringImpl m_categoryName;

    IMPLEMENT_REFCOUNTING(BrowsePlaylistSearch);
};

}  // namespace Nuvex
}  // namespace Vorlyn
