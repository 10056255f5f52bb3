/*
 * Lists the playlists of one category through one-type searches and passes the answers to the
 * page. create builds the list and starts it; sendRequest turns the current category, offset and
 * count into a search, and OnTamrelResponse takes the answer, hands its playlists on and moves the
 * list forward. The category members are shared by the request and the written state, so both
 * speak of the same category.
 */
#include "catalogue/browser/BrowsePlaylistSearch.h"

#include <map>

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "Json/JsonMembers.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/CategoryPage.h"
#include "catalogue/browser/GenreHierarchy.h"

namespace Vorlyn {
namespace Nuvex {

// The total starts at 0 because nothing is known of it until an answer sets m_total.
BrowsePlaylistSearch::BrowsePlaylistSearch(const StringImpl& categoryId, const StringImpl& categoryName,
                                           const StringImpl& title, Catalog* catalog)
    : BrowseListOf(title, StringImpl(), 0, catalog), m_categoryId(categoryId), m_categoryName(categoryName) {}

CefRefPtr<BrowsePlaylistSearch> BrowsePlaylistSearch::create(const StringImpl& categoryId,
                                                             const StringImpl& categoryName, const StringImpl& title,
                                                             Catalog* catalog) {
    // The reference is held before start runs, so the new object already has an owner while it
    // starts.
    CefRefPtr<BrowsePlaylistSearch> list = new BrowsePlaylistSearch(categoryId, categoryName, title, catalog);
    list->start(false);
    return list;
}

BrowsePlaylistSearch::~BrowsePlaylistSearch() { VORLYN_LOG(Logging::Trace, "Nuvex_BrowsePlaylistSearch"); }

std::wstring BrowsePlaylistSearch::sendRequest() {
    if (!m_client)
        return std::wstring();
    std::map<std::string, std::string> restrictions;
    std::string node;
    // An id sent as the node must be a decimal number, or nuvexSearch logs it and sends nothing; a
    // playlist node's id goes as text and has no such limit.
    if (!m_catalog->getGenreHierarchy()->getGenreData().findPlaylistNodeName(m_categoryId).empty())
        restrictions["moodAndTheme"] = m_categoryId.toUtf8();
    else
        node = m_categoryId.toUtf8();
    return m_client->searchOneType(std::string(), m_requestedCount, m_offset, PLAYLIST, restrictions, SORT_POPULARITY,
                                   node);
}

bool BrowsePlaylistSearch::isValidResponse(const rapidjson::Value& document, int32_t& total) {
    // Cleared first, so each early return leaves 0. A totalResultCount of 40 beside a
    // "playlistList" array gives true and 40; the text "40" fails IsInt and gives false and 0.
    total = 0;
    const rapidjson::Value* totalCount = JS::findMember(document, "totalCount");
    const rapidjson::Value* playlist = totalCount ? JS::findMember(*totalCount, "playlist") : nullptr;
    const rapidjson::Value* count = playlist ? JS::findMember(*playlist, "totalResultCount") : nullptr;
    if (!count || !count->IsInt() || !arrayMember(document, "playlistList"))
        return false;
    total = count->GetInt();
    return true;
}

void BrowsePlaylistSearch::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                            HTTPStatus::Code httpStatus, int) {
    if (!takeAnswerOf200(requestId, document, httpStatus))
        return;
    int32_t answerTotal = 0;
    const bool valid = isValidResponse(document, answerTotal);
    m_total = answerTotal;
    const rapidjson::Value* playlists = arrayMember(document, "playlistList");
    // A valid answer has the array, so playlists is not null where it is dereferenced; advance
    // below has to test it itself.
    if (valid && answerTotal != 0)
        sendResults(JS::documentToString(*playlists));
    m_state = LOADED;
    advance(playlists ? playlists->Size() : 0);
    sendObjectUpdate();
}

void BrowsePlaylistSearch::onChangePageCategory(const std::string& newCategoryId) {
    changeCategory(newCategoryId, m_categoryId, m_categoryName);
}

void BrowsePlaylistSearch::writeMembers(JsonWriter& writer) {
    writeTextMember(writer, "itemType", StringImpl(itemTypeName(PLAYLIST)));
    writeOffset(writer);
    writeCategory(writer, GENRES_AND_PLAYLISTS, m_categoryId, m_categoryName);
}

}  // namespace Nuvex
}  // namespace Vorlyn
