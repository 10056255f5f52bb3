#pragma once
// The landing page of what is new in the catalogue for a category ("Nuvex_NewToNuvex"): two getTop
// calls per fetch, newly released (sections 0 albums, 2 playlists, 3 songs) and newly added (1
// albums, 4 songs; its playlists are not shown), each cached under "Nuvex_NewToNuvex" + the rank
// type's name + the category's name. The page is "loaded" once neither is pending, so with no
// customer signed in (nothing asked) it is "loaded" with no sections. A failed call leaves its
// request pending: the page stays "queryFailed" until the next fetch. The stored category is
// "*.NuvexCatalog.NewToNuvex.Nuvex_NewToNuvex". The rest is TopListPage's.
// Thread: the browser's UI thread (TID_UI).

#include "catalogue/browser/TopListPage.h"

namespace Vorlyn {
namespace Nuvex {

class NewToNuvex : public TopListPage {
public:
    static CefRefPtr<NewToNuvex> create(Catalog* catalog);
    ~NewToNuvex() override;

private:
    explicit NewToNuvex(Catalog* catalog);

    void requestData() override;
    bool pendingRank(const std::wstring& requestId, RankType& rankType) const override;
    void acceptAnswer(const rapidjson::Value& document, RankType rankType) override;
    std::string cacheKey(RankType rankType) const override;
    void release() override;
    // Serves the rank type from the cache, else asks for it; the request id, empty when none.
    std::wstring requestRank(RankType rankType);
    void processResponse(const rapidjson::Value& document, RankType rankType);
    void checkLoaded();

    std::wstring m_pendingReleasedRequestId;
    std::wstring m_pendingAddedRequestId;

    IMPLEMENT_REFCOUNTING(NewToNuvex);
};

}  // namespace Nuvex
}  // namespace Vorlyn
