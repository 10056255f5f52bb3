/*
 * Pages through one recommendation widget. A request names the widget by its id, and the front
 * widget of the answer supplies the title, the item type and the results. The type has to be taken
 * over before the results are counted, since it decides which of the widget's lists advance is
 * told about.
 */
#include "catalogue/browser/BrowseGetBrowseRecs.h"

#include <rapidjson/stringbuffer.h>

#include <vector>

#include "catalogue/browser/RecommendationPageSection.h"

namespace Vorlyn {
namespace Nuvex {

// The fixed total shortens the last request: at offset 480 no more than 20 results stay wanted,
// and after those paging stops at 500.
BrowseGetBrowseRecs::BrowseGetBrowseRecs(const StringImpl& widgetId, ItemType itemType, const StringImpl& title,
                                         const StringImpl& cacheKey, Catalog* catalog)
    : BrowseListOf(title, cacheKey, kMaxResults, catalog), m_widgetId(widgetId), m_itemType(itemType) {}

CefRefPtr<BrowseGetBrowseRecs> BrowseGetBrowseRecs::create(const StringImpl& widgetId, const std::string& itemType,
                                                           const StringImpl& title, const StringImpl& cacheKey,
                                                           Catalog* catalog) {
    CefRefPtr<BrowseGetBrowseRecs> list =
        new BrowseGetBrowseRecs(widgetId, itemTypeFromString(itemType), title, cacheKey, catalog);
    list->start(true);
    return list;
}

std::wstring BrowseGetBrowseRecs::sendRequest() {
    if (!m_client)
        return std::wstring();
    return m_client->getBrowseRecommendations(m_requestedCount, m_widgetId.toUtf8(), m_offset);
}

void BrowseGetBrowseRecs::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                           HTTPStatus::Code httpStatus, int) {
    if (!takeAnswerOf200(requestId, document, httpStatus))
        return;
    // Set ahead of parsing, so that the early return below reports the same state.
    m_state = LOADED;
    std::vector<BrowseRecEntry> widgets;
    if (!parseBrowseRecEntries(document, widgets) || widgets.empty()) {
        // Nothing more to show: the list ends here, and a later RequestMoreData asks again.
        if (!document.IsArray() || !document.Empty())
            logRefusedAnswer(requestId, document, httpStatus);
        endHere();
        sendObjectUpdate();
        return;
    }
    const BrowseRecEntry& widget = widgets.front();
    m_title = widget.title;
    // The answer's type replaces the one the list was opened with, for the count below and for the
    // "itemType" sent to the page.
    m_itemType = itemTypeFromString(widget.recommendationType.toUtf8());
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeBrowseRecEntry(widget, writer);
    sendResults(buffer.GetString());
    // Counting the wrong list would end paging early: 24 stations counted as 0 items would look
    // like a short page and fix the total at the current offset.
    advance(static_cast<uint32_t>(m_itemType == STATION ? widget.stations.size() : widget.items.size()));
    sendObjectUpdate();
}

void BrowseGetBrowseRecs::writeMembers(JsonWriter& writer) {
    writeTextMember(writer, "itemType", StringImpl(itemTypeName(m_itemType)));
    writeOffset(writer);
}

}  // namespace Nuvex
}  // namespace Vorlyn
