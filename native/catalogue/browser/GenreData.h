#pragma once
// The catalogue's genre hierarchy as the browse service answers it: two trees of nodes (genres,
// and the categories of playlists), each node with its children to any depth, and the parse
// states that read the answer. The answer is an object holding "genreHierarchy",
// "playlistHierarchy" or both, each an array of node objects; it is refused when it holds neither,
// and so is the whole answer when one node lacks its "nodeId" or "name" or an array holds
// anything but node objects. Other members are skipped.
// Thread: plain values; the states belong to the parse's thread.

#include <vector>

#include "catalogue/browser/CatalogEntries.h"
#include <rapidjson/document.h>

#include "Json/JsonState.h"

namespace Vorlyn {
namespace Nuvex {

struct GenreEntry {
    StringImpl nodeId;
    StringImpl parentNodeId;
    StringImpl name;
    StringImpl type;
    std::vector<GenreEntry> children;
};

struct GenreData {
    std::vector<GenreEntry> genreHierarchy;
    std::vector<GenreEntry> playlistHierarchy;

    // Both trees hold nodes; only such a result replaces the held trees.
    bool isComplete() const { return !genreHierarchy.empty() && !playlistHierarchy.empty(); }
    // The name of the first node with `nodeId`, depth first (a node before its children), the genre
    // tree before the playlist tree; "" when neither holds it.
    StringImpl findNodeName(const StringImpl& nodeId) const;
    // As findNodeName, in the playlist tree only.
    StringImpl findPlaylistNodeName(const StringImpl& nodeId) const;
};

// The node every loaded genre tree starts with: id "0", name "All_Genres".
const GenreEntry& allGenresEntry();

// Reads a genre hierarchy answer into `data`; false when the answer is refused (GenreData is then
// unusable).
bool parseGenreData(const rapidjson::Value& document, GenreData& data);

namespace JSON {

struct GenreEntryState : JS::StringMapState<GenreEntry> {
    explicit GenreEntryState(GenreEntry* entry);
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
};

struct GenreEntryArrayState : JS::ArrayState<std::vector<GenreEntry>> {
    using ArrayState::ArrayState;
    boost::shared_ptr<JS::State> startObject() override;
};

// The root of a genre hierarchy answer.
struct GenreHierarchyState : JS::StringMapState<GenreData> {
    using StringMapState::StringMapState;
    boost::shared_ptr<JS::State> startArray() override;
    bool endObject(rapidjson::SizeType memberCount) override;
    // One of the two arrays started.
    bool found = false;
};

}  // namespace JSON
}  // namespace Nuvex
}  // namespace Vorlyn
