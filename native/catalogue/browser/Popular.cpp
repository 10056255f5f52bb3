/*
 * Serves a page of one category's most popular items from a single answer. requestData() looks in
 * the cache first and sends a request only on a miss, and both routes end in processResponse(),
 * which fills the three sections and marks the page loaded. The id kept in m_pendingRequestId
 * links a request to its answer: pendingRank() recognises it and acceptAnswer() clears it.
 */
#include "catalogue/browser/Popular.h"

#include "catalogue/browser/Catalog.h"

namespace Vorlyn {
namespace Nuvex {

Popular::Popular(Catalog* catalog) : TopListPage("Nuvex_Popular", "Popular", catalog) {}

CefRefPtr<Popular> Popular::create(Catalog* catalog) {
    // The reference is taken before start(), because a temporary reference to an object with a
    // count of zero would delete it on release.
    CefRefPtr<Popular> page = new Popular(catalog);
    page->start();
    return page;
}

std::string Popular::cacheKey(RankType) const { return "Nuvex_Popular_" + m_persisted.id.toUtf8(); }

void Popular::requestData() {
    // Whatever was asked before is for another category now.
    m_pendingRequestId.clear();
    rapidjson::Document document;
    if (readCachedAnswer(cacheKey(POPULARITY_RANK), document)) {
        processResponse(document);
        return;
    }
    m_pendingRequestId = requestTopLists(POPULARITY_RANK);
}

bool Popular::pendingRank(const std::wstring& requestId, RankType& rankType) const {
    // The empty test matters: with no request in flight m_pendingRequestId is empty too, and an
    // empty id would otherwise match it.
    if (requestId.empty() || requestId != m_pendingRequestId)
        return false;
    rankType = POPULARITY_RANK;
    return true;
}

void Popular::acceptAnswer(const rapidjson::Value& document, RankType) {
    m_pendingRequestId.clear();
    processResponse(document);
}

void Popular::processResponse(const rapidjson::Value& document) {
    updateCategorySection(0, ALBUM, POPULARITY_RANK, m_persisted.id, document);
    updateCategorySection(1, TRACK, POPULARITY_RANK, m_persisted.id, document);
    updateCategorySection(2, PLAYLIST, POPULARITY_RANK, m_persisted.id, document);
    setLoaded();
}

void Popular::release() { m_catalog->releasePopular(); }

}  // namespace Nuvex
}  // namespace Vorlyn
