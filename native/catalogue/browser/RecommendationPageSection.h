#pragma once
// The section of one recommendation widget (the recommendations page, an album's detail, the
// playlist landing page), and the reading of a recommendations answer into widgets. Its "seeAll"
// opens the "getBrowseRecs" list of the widget.
// Thread: the browser's UI thread (TID_UI).

#include <memory>
#include <vector>

#include <rapidjson/document.h>

#include "catalogue/browser/BrowseRecEntry.h"
#include "catalogue/browser/PageSection.h"

namespace Vorlyn {
namespace Nuvex {

class RecommendationPageSection : public PageSection {
public:
    // The next-results token is taken and not kept.
    RecommendationPageSection(const StringImpl& id, const StringImpl& type, const StringImpl& widgetId,
                              const StringImpl& nextResultsToken, Catalog* catalog);

protected:
    void writeSeeAll(JsonWriter& writer) override;

private:
    const StringImpl m_widgetId;
};

std::shared_ptr<PageSection> makeRecommendationSection(const StringImpl& id, const StringImpl& type,
                                                       const StringImpl& widgetId, const StringImpl& nextResultsToken,
                                                       Catalog* catalog);

// Reads an answer (an array of widgets) into `widgets`; false when it is refused, also for a
// document that is not an array (an answer that did not parse), and `widgets` is then unusable.
bool parseBrowseRecEntries(const rapidjson::Value& document, std::vector<BrowseRecEntry>& widgets);

}  // namespace Nuvex
}  // namespace Vorlyn
