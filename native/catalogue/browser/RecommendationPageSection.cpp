/*
 * Turns recommendation widgets into page sections: it parses an answer into widget entries, makes
 * a section for a widget and writes the data that opens its full list. Callers get the section as
 * a plain PageSection, which calls back into writeSeeAll() here.
 */
#include "catalogue/browser/RecommendationPageSection.h"

#include "catalogue/browser/CatalogEntryStates.h"

namespace Vorlyn {
namespace Nuvex {

RecommendationPageSection::RecommendationPageSection(const StringImpl& id, const StringImpl& type,
                                                     const StringImpl& widgetId, const StringImpl&, Catalog* catalog)
    : PageSection(id, type, catalog), m_widgetId(widgetId) {}

// Adds one member to an object the caller has already opened in `writer`, so it must run between
// that object's start and end.
void RecommendationPageSection::writeSeeAll(JsonWriter& writer) {
    writer.Key("seeAll");
    writer.StartObject();
    writeTextMember(writer, "browseType", L"getBrowseRecs");
    writeTextMember(writer, "title", m_title);
    writeTextMember(writer, "subTitle", m_subTitle);
    writeTextMember(writer, "itemType", m_type);
    writeTextMember(writer, "widgetId", m_widgetId);
    writeTextMember(writer, "cacheKey", m_cacheKey);
    writer.EndObject();
}

std::shared_ptr<PageSection> makeRecommendationSection(const StringImpl& id, const StringImpl& type,
                                                       const StringImpl& widgetId, const StringImpl& nextResultsToken,
                                                       Catalog* catalog) {
    return std::make_shared<RecommendationPageSection>(id, type, widgetId, nextResultsToken, catalog);
}

bool parseBrowseRecEntries(const rapidjson::Value& document, std::vector<BrowseRecEntry>& widgets) {
    // The array test comes first and short-circuits, so parseWith() never sees another kind of
    // document.
    return document.IsArray() && parseWith<JSON::BrowseRecEntryArrayState>(document, widgets);
}

}  // namespace Nuvex
}  // namespace Vorlyn
