/*
 * Turns parsed service answers into sections of an item's detail page. Both paths settle a
 * position, make the section if none is there yet, and then hand its items to updateSection as
 * JSON text, so a repeated answer refreshes a section instead of adding a second one.
 * Recommendations find their position by section id; a top list is given its position by the
 * caller.
 */
#include "catalogue/browser/CatalogDetail.h"

#include "Json/JsonDocument.h"
#include "Json/JsonMembers.h"
#include "catalogue/browser/CategoryPage.h"
#include "catalogue/browser/RecommendationPageSection.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

CatalogDetail::CatalogDetail(const StringImpl& vuno, Catalog* catalog)
    : BaseObject(detailId(vuno), catalog), BaseObjectMessageInterface(detailId(vuno)), m_vuno(vuno) {}

CatalogDetail::~CatalogDetail() {
    // Follows the answer attach() got from the router: a detail that was never attached, or whose
    // registration returned false, is not unregistered.
    if (m_registered)
        ProcessMessageRouter::instance().UnregisterMessageHandler(this);
}

void CatalogDetail::attach() { m_registered = ProcessMessageRouter::instance().RegisterMessageHandler(this); }

void CatalogDetail::addRecommendationSection(const BrowseRecEntry& widget) {
    const StringImpl sectionId(m_vuno + widget.widgetId);
    int32_t index = sectionIndexOf(sectionId);
    if (index == -1) {
        // Using the count as the next position relies on positions running from 0 without gaps:
        // with two sections held, the new one goes to 2.
        index = static_cast<int32_t>(m_sections.size());
        addSection(index,
                   makeRecommendationSection(sectionId, L"album", widget.widgetId, widget.nextResultsToken, m_catalog));
    }
    updateSection(index, browseRecEntryJson(widget), widget.title, widget.subTitle, L"0");
}

bool addTopSectionFromJson(BaseObject* detail, int32_t index, RankType rankType, const rapidjson::Value& document) {
    const rapidjson::Value* list = JS::findMember(document, itemListKey(PLAYLIST));
    if (!list || !list->IsArray())
        return false;
    if (!detail->hasSection(index)) {
        const StringImpl sectionId = topSectionId(StringImpl(detail->objectId()), PLAYLIST, rankType);
        detail->addSection(index, CategoryPage::makeTopSection(sectionId, PLAYLIST, rankType, detail->owner()));
    }
    // Title and subtitle go together: if either is missing or not a string, both are passed on
    // empty.
    StringImpl title;
    StringImpl subTitle;
    const rapidjson::Value* titleMember = JS::findMember(document, "title");
    const rapidjson::Value* subTitleMember = JS::findMember(document, "subTitle");
    // A title that is not a string counts as absent.
    if (titleMember && titleMember->IsString() && subTitleMember && subTitleMember->IsString()) {
        title = JS::stringMember(document, "title");
        subTitle = JS::stringMember(document, "subTitle");
    }
    detail->updateSection(index, JS::documentToString(*list), title, subTitle, L"0");
    return true;
}

}  // namespace Nuvex
}  // namespace Vorlyn
