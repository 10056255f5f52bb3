#pragma once
// The landing page of the most popular albums, songs and playlists of a category
// ("Nuvex_Popular"): one getTop by popularity per fetch, whose lists fill the sections 0 (albums),
// 1 (songs) and 2 (playlists); its answer is cached under "Nuvex_Popular_<category id>". The page
// is "loaded" once an answer (or a cache hit) filled it, even one without lists; with no customer
// signed in nothing is asked and it stays "loading". The stored category is
// "*.NuvexCatalog.Popular.Nuvex_Popular". The rest is TopListPage's.
// Thread: the browser's UI thread (TID_UI).

#include "catalogue/browser/TopListPage.h"

namespace Vorlyn {
namespace Nuvex {

class Popular : public TopListPage {
public:
    static CefRefPtr<Popular> create(Catalog* catalog);

private:
    explicit Popular(Catalog* catalog);

    void requestData() override;
    bool pendingRank(const std::wstring& requestId, RankType& rankType) const override;
    void acceptAnswer(const rapidjson::Value& document, RankType rankType) override;
    std::string cacheKey(RankType rankType) const override;
    void release() override;
    void processResponse(const rapidjson::Value& document);

    // The request in flight; empty when none.
    std::wstring m_pendingRequestId;

    IMPLEMENT_REFCOUNTING(Popular);
};

}  // namespace Nuvex
}  // namespace Vorlyn
