#include "catalogue/browser/BrowseGetBrowseRecs.h"

#include <rapidjson/stringbuffer.h>

#include <vector>

#include "catalogue/browser/RecommendationPageSection.h"

namespace Vorlyn {
namespace Nuvex {

BrowseGetBrowseRecs::BrowseGetBrowseRecs(const StringImpl& widgetId, ItemType itemType, const StringImpl& title,
                                         const StringImpl& cacheKey, Catalog* catalog)
    : BrowseListOf(title, cacheKey, kMaxResults, catalog), widgetId(widgetId), itemType(itemType) {}

CefRefPtr<BrowseGetBrowseRecs> BrowseGetBrowseRecs::create(const StringImpl& widgetId, const std::string& itemType,
                                                           const StringImpl& title, const StringImpl& cacheKey,
                                                           Catalog* catalog) {
    CefRefPtr<BrowseGetBrowseRecs> list =
        new BrowseGetBrowseRecs(widgetId, itemTypeFromString(itemType), title, cacheKey, catalog);
    list->start(true);
    return list;
}

std::wstring BrowseGetBrowseRecs::sendRequest() {
    if (!client)
        return std::wstring();
    return client->getBrowseRecommendations(requestedCount, widgetId.toUtf8(), offset);
}

void BrowseGetBrowseRecs::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                           HTTPStatus::Code httpStatus, int) {
    if (!takeAnswerOf200(requestId, document, httpStatus))
        return;
    state = LOADED;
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
    title = widget.title;
    itemType = itemTypeFromString(widget.recommendationType.toUtf8());
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeBrowseRecEntry(widget, writer);
    sendResults(buffer.GetString());
    advance(static_cast<uint32_t>(itemType == STATION ? widget.stations.size() : widget.items.size()));
    sendObjectUpdate();
}

void BrowseGetBrowseRecs::writeMembers(JsonWriter& writer) {
    writeTextMember(writer, "itemType", StringImpl(itemTypeName(itemType)));
    writeOffset(writer);
}

}  // namespace Nuvex
}  // namespace Vorlyn
