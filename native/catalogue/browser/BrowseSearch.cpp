/*
 * Shows one item type of a search as a list that grows page by page. The constructor fixes what is
 * searched (keyword, or popularity with at most one restriction), and sendRequest repeats that
 * search at the current offset. OnTamrelResponse parses an answer, sends its list of the wanted
 * type to the page and advances by that list's length, or marks the query failed. The page is told
 * of the new state either way.
 */
#include "catalogue/browser/BrowseSearch.h"

#include <algorithm>

#include "Util/src/LogStream.h"
#include "catalogue/browser/SearchResultsPageSection.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// The entry's list of `type` as the page's JSON; `count` its length.
std::string listOfType(const SearchResultsEntry& entry, ItemType type, size_t& count) {
    // Counts the parsed entries, so the offset later moves by what was really sent to the page. A
    // type without a case here gives 0 and an empty text.
    switch (type) {
    case ALBUM: count = entry.albumList.size(); return albumListJson(entry.albumList);
    case ARTIST: count = entry.artistList.size(); return artistListJson(entry.artistList);
    case TRACK: count = entry.trackList.size(); return trackListJson(entry.trackList);
    case PLAYLIST: count = entry.playlistList.size(); return playlistListJson(entry.playlistList);
    case STATION: count = entry.stationList.size(); return stationListJson(entry.stationList);
    }
    count = 0;
    return std::string();
}

}  // namespace

BrowseSearch::BrowseSearch(RankType rankType, ItemType itemType, const StringImpl& keyword, int32_t totalCount,
                           const StringImpl& title, const StringImpl& cacheKey, Catalog* catalog)
    : BrowseListOf(title, cacheKey, totalCount, catalog), m_keyword(keyword), m_itemType(itemType) {
    // With a keyword the rank type is ignored and the order stays SORT_RELEVANCE. Without one, a
    // rank type other than the two below searches by popularity with no restriction.
    if (!keyword.empty())
        return;
    m_sortBy = SORT_POPULARITY;
    if (rankType == NEWLY_ADDED_NUVEX || rankType == NEWLY_RELEASED_NUVEX)
        m_restrictions[rankTypeName(rankType)] = "true";
}

CefRefPtr<BrowseSearch> BrowseSearch::create(const std::string& rankType, const std::string& itemType,
                                             const StringImpl& keyword, int32_t totalCount, const StringImpl& title,
                                             const StringImpl& cacheKey, Catalog* catalog) {
    CefRefPtr<BrowseSearch> list = new BrowseSearch(rankTypeFromString(rankType), itemTypeFromString(itemType),
                                                    keyword, totalCount, title, cacheKey, catalog);
    list->start(true);
    return list;
}

BrowseSearch::~BrowseSearch() { VORLYN_LOG(Logging::Trace, "Nuvex_BrowseSearch"); }

std::wstring BrowseSearch::sendRequest() {
    if (!m_client)
        return std::wstring();
    // The empty node makes nuvexSearch leave "node" out, so the search is not bound to a genre.
    return m_client->searchOneType(m_keyword.toUtf8(), m_requestedCount, m_offset, m_itemType, m_restrictions, m_sortBy,
                                   std::string());
}

void BrowseSearch::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                    HTTPStatus::Code httpStatus, int) {
    if (!takeAnswer(requestId))
        return;
    SearchResultsEntry entry;
    // The status is tested first, so only a 200 answer is parsed. On failure the entry is dropped,
    // whatever was read into it, and the offset stays.
    if (httpStatus == HTTPStatus::OK && parseSearchResultsEntry(document, entry)) {
        size_t count = 0;
        const std::string results = listOfType(entry, m_itemType, count);
        m_state = LOADED;
        sendResults(results);
        advance(static_cast<uint32_t>(count));
    } else {
        m_state = QUERY_FAILED;
        logRefusedAnswer(requestId, document, httpStatus);
    }
    sendObjectUpdate();
}

void BrowseSearch::writeMembers(JsonWriter& writer) {
    writeTextMember(writer, "itemType", StringImpl(itemTypeName(m_itemType)));
    writeTextMember(writer, "keyword", m_keyword);
    writer.Key("count");
    // The total comes from the page and may be negative; a plain cast would turn -1 into
    // 4294967295, so it is raised to 0 first.
    writer.Uint(static_cast<uint32_t>(std::max(m_total, 0)));
    writeOffset(writer);
}

}  // namespace Nuvex
}  // namespace Vorlyn
