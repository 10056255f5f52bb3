/*
 * Holds one result list of a search as a section, and has the helpers that get a search answer
 * there: parsing it, reading its count texts and turning each list into a JSON array. The section
 * stores its items as ready JSON text, so setResults() can tell whether a later search changed
 * anything by comparing strings. The total count is kept beside the items and has to be compared
 * separately.
 */
#include "catalogue/browser/SearchResultsPageSection.h"

#include <rapidjson/stringbuffer.h>


#include "catalogue/browser/CatalogEntryStates.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

const wchar_t* defaultTitle(ItemType type) {
    switch (type) {
    case ALBUM: return L"Albums";
    case ARTIST: return L"Artists";
    case TRACK: return L"Songs";
    case PLAYLIST: return L"Playlists";
    case STATION: return L"Stations";
    }
    // Reached only for a value outside the cases above; the section then has an empty title.
    return L"";
}

// Builds the array for every list type; `write` is called as (entry, writer) and must write
// exactly one JSON value, which becomes one element.
template <class Entry, class Write>
std::string listJson(const std::vector<Entry>& list, Write write) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartArray();
    for (const Entry& entry : list)
        write(entry, writer);
    writer.EndArray();
    return buffer.GetString();
}

}  // namespace

SearchResultsPageSection::SearchResultsPageSection(const StringImpl& parentId, ItemType itemType,
                                                   const StringImpl& keyword, int32_t totalCount,
                                                   const std::string& items, Catalog* catalog,
                                                   const StringImpl& title)
    : PageSection(StringImpl(parentId + L"_Section_" + StringImpl(itemTypeName(itemType))),
                  StringImpl(itemTypeName(itemType)), catalog),
      m_keyword(keyword),
      m_totalCount(totalCount) {
    store(items, title.empty() ? StringImpl(defaultTitle(itemType)) : title, StringImpl(), L"0");
}

void SearchResultsPageSection::setResults(const std::string& newItems, int32_t newTotalCount) {
    // update() is not given the count, so a change of the count alone is sent from here. If 40
    // hits become 41 with the same items, sendState() announces it; if the items differ, update()
    // takes over.
    if (newTotalCount != m_totalCount && newItems == m_items) {
        m_totalCount = newTotalCount;
        sendState();
        return;
    }
    // Set before update(), so that a state sent from there already carries the new count.
    m_totalCount = newTotalCount;
    update(newItems, m_title, m_subTitle, m_categoryId);
}

void SearchResultsPageSection::writeSeeAll(JsonWriter& writer) {
    writer.Key("seeAll");
    writer.StartObject();
    writeTextMember(writer, "browseType", L"search");
    writeTextMember(writer, "title", m_title);
    writeTextMember(writer, "subTitle", m_subTitle);
    writeTextMember(writer, "itemType", m_type);
    writeTextMember(writer, "rankType", L"relevancerank");
    writeTextMember(writer, "keyword", m_keyword);
    writeTextMember(writer, "cacheKey", m_cacheKey);
    writer.Key("totalCount");
    // The count goes out as a JSON number, unlike the text members above.
    writer.Int(m_totalCount);
    writer.EndObject();
}

bool parseSearchResultsEntry(const rapidjson::Value& document, SearchResultsEntry& entry) {
    return document.IsObject() && parseWith<JSON::SearchResultsEntryState>(document, entry);
}

int32_t totalFromText(const StringImpl& text) {
    // Ten digits are as many as INT32_MAX has, and the largest such text, 9999999999, still fits
    // the 64-bit total, so the loop cannot overflow.
    if (text.empty() || text.size() > 10)
        return 0;
    int64_t total = 0;
    for (wchar_t c : text) {
        // One other character voids the whole text: "1,234" and "-5" both give 0, not a partial
        // number.
        if (c < L'0' || c > L'9')
            return 0;
        total = total * 10 + (c - L'0');
    }
    // "2147483647" is returned as it is, while "2147483648" is one too many and gives 0 rather
    // than a wrapped or capped value.
    return total > INT32_MAX ? 0 : static_cast<int32_t>(total);
}

std::string albumListJson(const std::vector<AlbumEntry>& list) { return listJson(list, writeAlbumEntry); }

std::string playlistListJson(const std::vector<PlaylistEntry>& list) { return listJson(list, writePlaylistEntry); }

std::string artistListJson(const std::vector<SearchArtistEntry>& list) {
    return listJson(list, writeSearchArtistEntry);
}

std::string stationListJson(const std::vector<Stations::Station>& list) {
    // A station writes itself through a method, so the lambda adapts it to the (entry, writer)
    // call that listJson() makes.
    return listJson(list, [](const Stations::Station& station, JsonWriter& writer) { station.writeJSON(writer); });
}

std::string trackListJson(const std::vector<TrackEntry>& list) { return listJson(list, writeTrackEntry); }

}  // namespace Nuvex
}  // namespace Vorlyn
