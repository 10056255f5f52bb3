/*
 * Builds a section whose content is a JSON array of category links, taken afresh from the shared
 * genre trees each time. Two paths lead to a rebuild: setTitles brings new titles, while the
 * hierarchy's change signal keeps the held ones and also sends the state. Construction only
 * subscribes and builds no cloud itself.
 */
#include "catalogue/browser/GenreCloudPageSection.h"

#include <rapidjson/stringbuffer.h>

#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/GenreHierarchy.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

StringImpl titleOfItemType(ItemType type) {
    switch (type) {
    case ALBUM: return L"Albums";
    case TRACK: return L"Songs";
    case PLAYLIST: return L"Playlists";
    case STATION: return L"Stations";
    default: return StringImpl(itemTypeName(type));
    }
}

}  // namespace

GenreCloudPageSection::GenreCloudPageSection(const StringImpl& id, HierarchyType hierarchyType, ItemType itemType,
                                             const StringImpl& browseType, Catalog* catalog)
    : PageSection(id, L"genre", catalog),
      m_hierarchyType(hierarchyType),
      m_itemType(itemType),
      m_browseType(browseType) {
    // The callback captures this; the scoped connection ends with the section, so the hierarchy
    // cannot call a destroyed one.
    m_hierarchyConnection = catalog->getGenreHierarchy()->connect([this] { onGenreDataChanged(); });
}

void GenreCloudPageSection::setTitles(const StringImpl& newTitle, const StringImpl& newSubTitle) {
    // With empty trees, buildCloud can load a cached answer at once and so run onGenreDataChanged
    // inside this call. The update here comes after that one, so the new titles win.
    update(buildCloud(), newTitle, newSubTitle, L"0");
}

void GenreCloudPageSection::onGenreDataChanged() {
    update(buildCloud(), m_title, m_subTitle, L"0");
    sendState();
}

std::string GenreCloudPageSection::buildCloud() {
    const GenreData& data = m_catalog->getGenreHierarchy()->getGenreData();
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    // The title names the item type, not the category: for TRACK, a genre "Rock" with id "7" gives
    // name "Rock", title "Songs" and categoryId "7".
    const StringImpl titleOfType = titleOfItemType(m_itemType);
    auto writeEntry = [&](const GenreEntry& node, const wchar_t* genreType) {
        writer.StartObject();
        writeTextMember(writer, "name", node.name);
        writer.Key("id");
        writer.StartObject();
        writeTextMember(writer, "browseType", m_browseType);
        writeTextMember(writer, "title", titleOfType);
        writeTextMember(writer, "itemType", StringImpl(itemTypeName(m_itemType)));
        writeTextMember(writer, "rankType", StringImpl(rankTypeName(POPULARITY_RANK)));
        writeTextMember(writer, "categoryId", node.nodeId);
        writeTextMember(writer, "genreType", genreType);
        writer.EndObject();
        writer.EndObject();
    };
    writer.StartArray();
    if (m_hierarchyType == PLAYLISTS || m_hierarchyType == GENRES_AND_PLAYLISTS) {
        for (const GenreEntry& node : data.playlistHierarchy) {
            if (node.type != L"mood")
                continue;
            for (const GenreEntry& mood : node.children)
                writeEntry(mood, L"mood");
            break;
        }
    }
    if (m_hierarchyType == GENRES || m_hierarchyType == GENRES_AND_PLAYLISTS) {
        for (const GenreEntry& genre : data.genreHierarchy) {
            // The hierarchy puts the all-genres node in front of each tree it loads; it is
            // recognised by its id "0", not by its position.
            if (genre.nodeId != allGenresEntry().nodeId)
                writeEntry(genre, L"genre");
        }
    }
    writer.EndArray();
    return buffer.GetString();
}

}  // namespace Nuvex
}  // namespace Vorlyn
