#include "catalogue/browser/BrowseSearch.h"

#include <algorithm>

#include "Util/src/LogStream.h"
#include "catalogue/browser/SearchResultsPageSection.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// The entry's list of `type` as the page's JSON; `count` its length.
std::string listOfType(const SearchResultsEntry& entry, ItemType type, size_t& count) {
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
    : BrowseListOf(title, cacheKey, totalCount, catalog), keyword(keyword), itemType(itemType) {
    if (!keyword.empty())
        return;
    sortBy = SORT_POPULARITY;
    if (rankType == NEWLY_ADDED_NUVEX || rankType == NEWLY_RELEASED_NUVEX)
        restrictions[rankTypeName(rankType)] = "true";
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
    if (!client)
        return std::wstring();
    return client->searchOneType(keyword.toUtf8(), requestedCount, offset, itemType, restrictions, sortBy,
                                       std::string());
}

void BrowseSearch::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                    HTTPStatus::Code httpStatus, int) {
    if (!takeAnswer(requestId))
        return;
    SearchResultsEntry entry;
    if (httpStatus == HTTPStatus::OK && parseSearchResultsEntry(document, entry)) {
        size_t count = 0;
        const std::string results = listOfType(entry, itemType, count);
        state = LOADED;
        sendResults(results);
        advance(static_cast<uint32_t>(count));
    } else {
        state = QUERY_FAILED;
        logRefusedAnswer(requestId, document, httpStatus);
    }
    sendObjectUpdate();
}

void BrowseSearch::writeMembers(JsonWriter& writer) {
    writeTextMember(writer, "itemType", StringImpl(itemTypeName(itemType)));
    writeTextMember(writer, "keyword", keyword);
    writer.Key("count");
    writer.Uint(static_cast<uint32_t>(std::max(total, 0)));
    writeOffset(writer);
}

}  // namespace Nuvex
}  // namespace Vorlyn
