#pragma once
// The section of one list of a catalogue search (the search page, an artist's related playlists
// and stations), the reading of a search answer, and the lists as the page's JSON. Its "seeAll"
// opens the "search" list of its type for the keyword; "seeAllCount" is the total number of hits.
// Thread: the browser's UI thread (TID_UI); the functions any.

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "catalogue/browser/CatalogEntries.h"
#include "catalogue/browser/PageSection.h"

namespace Vorlyn {
namespace Nuvex {

class SearchResultsPageSection : public PageSection {
public:
    // Id: `parentId` + "_Section_" + the type's name. An empty title takes the type's default
    // ("Albums", "Artists", "Songs", "Playlists", "Stations"). Sends nothing: its model announces
    // it, then has it send its first state (sendState).
    SearchResultsPageSection(const StringImpl& parentId, ItemType itemType, const StringImpl& keyword,
                             int32_t totalCount, const std::string& items, Catalog* catalog, const StringImpl& title);

    // The results of a later search for the keyword: sends the state when either changed.
    void setResults(const std::string& items, int32_t totalCount);

protected:
    void writeSeeAll(JsonWriter& writer) override;
    int32_t seeAllCount() const override { return m_totalCount; }

private:
    const StringImpl m_keyword;
    int32_t m_totalCount;
};

// False when the answer is refused (also when it is not an object); `entry` is then unusable.
bool parseSearchResultsEntry(const rapidjson::Value& document, SearchResultsEntry& entry);
// A count text as a number: 0 for a text that is not a decimal number within 32 bits.
int32_t totalFromText(const StringImpl& text);

// Each list as a compact JSON array of its page objects; "[]" for an empty list.
std::string albumListJson(const std::vector<AlbumEntry>& list);
std::string playlistListJson(const std::vector<PlaylistEntry>& list);
std::string artistListJson(const std::vector<SearchArtistEntry>& list);
std::string stationListJson(const std::vector<Stations::Station>& list);
std::string trackListJson(const std::vector<TrackEntry>& list);

}  // namespace Nuvex
}  // namespace Vorlyn
