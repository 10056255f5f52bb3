#include "catalogue/browser/RecommendationPageSection.h"

#include "catalogue/browser/CatalogEntryStates.h"

namespace Vorlyn {
namespace Nuvex {

RecommendationPageSection::RecommendationPageSection(const StringImpl& id, const StringImpl& type,
                                                     const StringImpl& widgetId, const StringImpl&, Catalog* catalog)
    : PageSection(id, type, catalog), widgetId(widgetId) {}

void RecommendationPageSection::writeSeeAll(JsonWriter& writer) {
    writer.Key("seeAll");
    writer.StartObject();
    writeTextMember(writer, "browseType", L"getBrowseRecs");
    writeTextMember(writer, "title", title);
    writeTextMember(writer, "subTitle", subTitle);
    writeTextMember(writer, "itemType", type);
    writeTextMember(writer, "widgetId", widgetId);
    writeTextMember(writer, "cacheKey", cacheKey);
    writer.EndObject();
}

std::shared_ptr<PageSection> makeRecommendationSection(const StringImpl& id, const StringImpl& type,
                                                       const StringImpl& widgetId, const StringImpl& nextResultsToken,
                                                       Catalog* catalog) {
    return std::make_shared<RecommendationPageSection>(id, type, widgetId, nextResultsToken, catalog);
}

bool parseBrowseRecEntries(const rapidjson::Value& document, std::vector<BrowseRecEntry>& widgets) {
    return document.IsArray() && parseWith<JSON::BrowseRecEntryArrayState>(document, widgets);
}

}  // namespace Nuvex
}  // namespace Vorlyn
