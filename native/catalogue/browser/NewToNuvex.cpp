/*
 * Fills one page from two top lists, newly released and newly added. Each list is taken from the
 * cache when it can be, else requested, and its request id is kept until the answer comes. Cached
 * and fetched answers go through the same processResponse, which fills the sections and clears the
 * id. The page counts as loaded when both ids are empty.
 */
#include "catalogue/browser/NewToNuvex.h"

#include "Util/src/LogStream.h"
#include "catalogue/browser/Catalog.h"

namespace Vorlyn {
namespace Nuvex {

NewToNuvex::NewToNuvex(Catalog* catalog) : TopListPage("Nuvex_NewToNuvex", "NewToNuvex", catalog) {}

NewToNuvex::~NewToNuvex() { VORLYN_LOG(Logging::Trace, "Nuvex_NewToNuvex"); }

CefRefPtr<NewToNuvex> NewToNuvex::create(Catalog* catalog) {
    // The reference is taken before start(), so one taken and dropped inside it cannot delete the
    // page.
    CefRefPtr<NewToNuvex> page = new NewToNuvex(catalog);
    page->start();
    return page;
}

std::string NewToNuvex::cacheKey(RankType rankType) const {
    return std::string("Nuvex_NewToNuvex") + rankTypeName(rankType) + m_persisted.name.toUtf8();
}

void NewToNuvex::requestData() {
    m_pendingReleasedRequestId = requestRank(NEWLY_RELEASED_NUVEX);
    m_pendingAddedRequestId = requestRank(NEWLY_ADDED_NUVEX);
    // Checked here and not in requestRank: while the first list is being served, the second id may
    // be empty just because its request has not been made yet.
    checkLoaded();
}

std::wstring NewToNuvex::requestRank(RankType rankType) {
    rapidjson::Document document;
    if (readCachedAnswer(cacheKey(rankType), document)) {
        processResponse(document, rankType);
        return std::wstring();
    }
    return requestTopLists(rankType);
}

bool NewToNuvex::pendingRank(const std::wstring& requestId, RankType& rankType) const {
    // An id that is not pending is stored as empty, so an empty request id would otherwise match a
    // finished list.
    if (requestId.empty())
        return false;
    if (requestId == m_pendingReleasedRequestId)
        rankType = NEWLY_RELEASED_NUVEX;
    else if (requestId == m_pendingAddedRequestId)
        rankType = NEWLY_ADDED_NUVEX;
    else
        return false;
    return true;
}

void NewToNuvex::acceptAnswer(const rapidjson::Value& document, RankType rankType) {
    processResponse(document, rankType);
    checkLoaded();
}

void NewToNuvex::processResponse(const rapidjson::Value& document, RankType rankType) {
    if (rankType == NEWLY_RELEASED_NUVEX) {
        // The two lists interleave on the page: albums at 0 and 1, playlists at 2, tracks at 3 and
        // 4. The indexes used here must stay apart from those of the added list below.
        updateCategorySection(0, ALBUM, rankType, m_persisted.id, document);
        updateCategorySection(3, TRACK, rankType, m_persisted.id, document);
        updateCategorySection(2, PLAYLIST, rankType, m_persisted.id, document);
        m_pendingReleasedRequestId.clear();
    } else if (rankType == NEWLY_ADDED_NUVEX) {
        updateCategorySection(1, ALBUM, rankType, m_persisted.id, document);
        updateCategorySection(4, TRACK, rankType, m_persisted.id, document);
        m_pendingAddedRequestId.clear();
    }
}

void NewToNuvex::checkLoaded() {
    if (m_pendingReleasedRequestId.empty() && m_pendingAddedRequestId.empty())
        setLoaded();
}

void NewToNuvex::release() { m_catalog->releaseNewToNuvex(); }

}  // namespace Nuvex
}  // namespace Vorlyn
