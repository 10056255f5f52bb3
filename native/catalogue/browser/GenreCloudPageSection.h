#pragma once
// The cloud of moods and genres from which the playlist landing page opens a playlist search: its
// items are one JSON array, first the children of the first "mood" node of the playlist tree
// (hierarchy type 1 or 2), then the top-level genres but the all-genres node (type 0 or 2), each
//   {"name", "id": {"browseType", "title" (of the item type: "Albums", "Songs", "Playlists",
//    "Stations", else its name), "itemType", "rankType": "popularity-rank", "categoryId",
//    "genreType": "mood" or "genre"}}
// ("[]" while the genre hierarchy holds nothing). It follows every load of the broker's genre
// hierarchy: the new cloud, then the state once more. It writes no "seeAll".
// Thread: the browser's UI thread (TID_UI), where the hierarchy fires its change signal.

#include <string>

#include <boost/signals2/connection.hpp>

#include "catalogue/browser/PageSection.h"

namespace Vorlyn {
namespace Nuvex {

class GenreCloudPageSection : public PageSection {
public:
    GenreCloudPageSection(const StringImpl& id, HierarchyType hierarchyType, ItemType itemType,
                          const StringImpl& browseType, Catalog* catalog);

    // Shows the cloud as it is now under these titles.
    void setTitles(const StringImpl& title, const StringImpl& subTitle);
    std::string buildCloud();
    void onGenreDataChanged();

protected:
    void writeSeeAll(JsonWriter&) override {}

private:
    const HierarchyType m_hierarchyType;
    const ItemType m_itemType;
    const StringImpl m_browseType;
    boost::signals2::scoped_connection m_hierarchyConnection;
};

}  // namespace Nuvex
}  // namespace Vorlyn
