#pragma once
// The catalogue's genre hierarchy as the browse service answers it: two trees of nodes (genres,
// and the categories of playlists), each node with its children to any depth, and the parse
// states that read the answer. The answer is an object holding "genreHierarchy",
// "playlistHierarchy" or both, each an array of node objects; it is refused when it holds neither,
// and so is the whole answer when one node lacks its "nodeId" or "name" or an array holds
// anything but node objects. Other members are skipped.
// Thread: plain values; the states belong to the parse's thread.

#include <vector>

#include "catalogue/CatalogEntries.h"
#include "stations/JsonState.h"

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
};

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
