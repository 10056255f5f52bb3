/*
 * Pages through the top items of one type and rank within a category. Requests combine the held
 * category id with the base's count and offset, and a usable answer supplies both the results and
 * the list's title. A category change goes through the base, which overwrites the id and name held
 * here and starts the list over.
 */
#include "catalogue/browser/BrowseGetTop.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "Json/JsonMembers.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/CategoryPage.h"
#include "catalogue/browser/GenreHierarchy.h"

namespace Vorlyn {
namespace Nuvex {

// The genre data is read while the object is being built, so `catalog` and its genre hierarchy
// must exist by then. From here on changeCategory replaces the id and name together, which keeps
// them a pair.
BrowseGetTop::BrowseGetTop(RankType rankType, ItemType itemType, const StringImpl& categoryId, const StringImpl& title,
                           const StringImpl& cacheKey, Catalog* catalog)
    : BrowseListOf(title, cacheKey, -1, catalog),
      m_rankType(rankType),
      m_itemType(itemType),
      m_categoryId(categoryId),
      m_categoryName(catalog->getGenreHierarchy()->getGenreData().findNodeName(categoryId)) {}

CefRefPtr<BrowseGetTop> BrowseGetTop::create(const std::string& rankType, const std::string& itemType,
                                             const StringImpl& categoryId, const StringImpl& title,
                                             const StringImpl& cacheKey, Catalog* catalog) {
    CefRefPtr<BrowseGetTop> list = new BrowseGetTop(rankTypeFromString(rankType), itemTypeFromString(itemType),
                                                    categoryId, title, cacheKey, catalog);
    list->start(true);
    return list;
}

BrowseGetTop::~BrowseGetTop() { VORLYN_LOG(Logging::Trace, "Nuvex_BrowseGetTop"); }

std::wstring BrowseGetTop::sendRequest() {
    if (!m_client)
        return std::wstring();
    // Asks for a single item type, because the answer is read under the one key that belongs to
    // m_itemType.
    return m_client->getTopWithDefaultFeatures(m_requestedCount, {m_itemType}, m_rankType, m_offset,
                                               m_categoryId.toUtf8());
}

void BrowseGetTop::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                    HTTPStatus::Code httpStatus, int) {
    if (!takeAnswer(requestId))
        return;
    const bool ok = httpStatus == HTTPStatus::OK;
    const rapidjson::Value* list = ok ? arrayMember(document, itemListKey(m_itemType)) : nullptr;
    const rapidjson::Value* answerTitle = ok ? JS::findMember(document, "title") : nullptr;
    const rapidjson::Value* subTitle = ok ? JS::findMember(document, "subTitle") : nullptr;
    m_state = LOADED;
    // All three members are required. The subtitle is only checked and not kept, yet a list that
    // comes without one is refused.
    if (list && answerTitle && answerTitle->IsString() && subTitle && subTitle->IsString()) {
        m_title = JS::stringMember(document, "title");
        sendResults(JS::documentToString(*list));
        advance(list->Size());
    } else {
        logRefusedAnswer(requestId, document, httpStatus);
        endHere();
    }
    // Sent after advance, so "offset" already counts this page: after a first page of 24 it reads
    // 24.
    sendObjectUpdate();
}

void BrowseGetTop::onChangePageCategory(const std::string& newCategoryId) {
    // The result can be ignored: a refused id has been logged and has changed nothing.
    changeCategory(newCategoryId, m_categoryId, m_categoryName);
}

void BrowseGetTop::writeMembers(JsonWriter& writer) {
    writeTextMember(writer, "itemType", StringImpl(itemTypeName(m_itemType)));
    writeOffset(writer);
    writeCategory(writer, GENRES, m_categoryId, m_categoryName);
}

}  // namespace Nuvex
}  // namespace Vorlyn
