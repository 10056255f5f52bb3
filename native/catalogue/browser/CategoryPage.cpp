/*
 * Moves a landing page to a chosen category and turns service answers into its top-list sections.
 * A category id becomes a name through the catalogue's genre trees, and only a resolved pair
 * reaches the concrete page's setPageCategory. Answers are taken by updateCategorySection, which
 * adds a section at a free position and then hands it the list as JSON text. The category lists
 * take a separate path, straight from the genre data into the caller's writer.
 */
#include "catalogue/browser/CategoryPage.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "Json/JsonMembers.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/GenreHierarchy.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

void writeNameAndId(JsonWriter& writer, const GenreEntry& node) {
    writer.StartObject();
    writeTextMember(writer, "name", node.name);
    writeTextMember(writer, "id", node.nodeId);
    writer.EndObject();
}

// Writes one level only: a node's children are left out. It starts with a key, so the caller must
// have an object open in the writer.
void writeNodeList(JsonWriter& writer, const std::vector<GenreEntry>& nodes) {
    writer.Key("categories");
    writer.StartArray();
    for (const GenreEntry& node : nodes)
        writeNameAndId(writer, node);
    writer.EndArray();
}

}  // namespace

CategoryPage::CategoryPage(const std::string& id, Catalog* catalog)
    : BaseObject(id, catalog), CategoryPageMessageInterface(id) {}

void CategoryPage::onChangePageCategory(const std::string& categoryId) {
    const StringImpl wideId(categoryId);
    const StringImpl name = m_catalog->getGenreHierarchy()->getGenreData().findNodeName(wideId);
    // The parser refuses nodes without a name, so an empty result stands for an unknown id. Once a
    // tree is loaded, "0" resolves to "All_Genres".
    if (name.empty()) {
        VORLYN_LOG(Logging::Error, "Nuvex_CategoryPage")
            .setEventName(QStringLiteral("InvalidCategoryId"))
            .addMetadata(QStringLiteral("categoryId"), QString::fromStdString(categoryId));
        return;
    }
    setPageCategory(wideId, name);
}

void CategoryPage::updateCategorySection(int32_t index, ItemType itemType, RankType rankType,
                                         const StringImpl& categoryId, const rapidjson::Value& document) {
    const char* key = itemListKey(itemType);
    const rapidjson::Value* list = key ? JS::findMember(document, key) : nullptr;
    // An item type without a key and an answer without the list both end here, before addSection,
    // so neither leaves an empty section behind.
    if (!list || !list->IsArray())
        return;
    if (!hasSection(index)) {
        const StringImpl sectionId = topSectionId(StringImpl(m_objectId), itemType, rankType);
        addSection(index, makeTopSection(sectionId, itemType, rankType, m_catalog));
    }
    StringImpl title;
    StringImpl subTitle;
    const rapidjson::Value* titles = JS::findMember(document, "titles");
    const rapidjson::Value* ofList = titles ? JS::findMember(*titles, key) : nullptr;
    // Both titles are taken or neither: an answer with only a "title" passes two empty strings to
    // updateSection.
    if (ofList && JS::findMember(*ofList, "title") && JS::findMember(*ofList, "subTitle")) {
        title = JS::stringMember(*ofList, "title");
        subTitle = JS::stringMember(*ofList, "subTitle");
    }
    updateSection(index, JS::documentToString(*list), title, subTitle, categoryId);
}

void CategoryPage::writeCategories(JsonWriter& writer, const GenreData& data, HierarchyType type) {
    if (type == GENRES) {
        if (!data.genreHierarchy.empty())
            writeNodeList(writer, data.genreHierarchy);
        return;
    }
    if (type != GENRES_AND_PLAYLISTS || data.genreHierarchy.empty() || data.playlistHierarchy.empty())
        return;
    // The lists sit one level deeper than for GENRES. With one mood node "Moods" holding "Chill",
    // the array has an object named "Moods" listing Chill, then one named "Genres" listing the
    // top-level genres.
    writer.Key("categories");
    writer.StartArray();
    writer.StartObject();
    for (const GenreEntry& mood : data.playlistHierarchy) {
        if (mood.type != L"mood")
            continue;
        writeTextMember(writer, "name", mood.name);
        writeNodeList(writer, mood.children);
    }
    writer.EndObject();
    writer.StartObject();
    writeTextMember(writer, "name", L"Genres");
    writeNodeList(writer, data.genreHierarchy);
    writer.EndObject();
    writer.EndArray();
}

std::shared_ptr<PageSection> CategoryPage::makeTopSection(const StringImpl& sectionId, ItemType itemType,
                                                          RankType rankType, Catalog* catalog) {
    return std::make_shared<GetTopPageSection>(sectionId, itemType, rankType, catalog);
}

}  // namespace Nuvex
}  // namespace Vorlyn
