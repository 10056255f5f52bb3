/*
 * Reads a genre hierarchy answer into two node trees and looks up names in them. Parsing runs as
 * nested states: the root picks the tree by the array's key, the array state opens a node state
 * for each object, and a node's "children" opens an array state again, which gives any depth. An
 * endObject that returns false stops the whole parse.
 */
#include "catalogue/browser/GenreData.h"

#include "catalogue/browser/CatalogEntryStates.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// The pointer leads into the searched vectors and holds only until they change. For A with child
// B, followed by C, the order tried is A, B, C.
const GenreEntry* findNode(const std::vector<GenreEntry>& nodes, const StringImpl& nodeId) {
    for (const GenreEntry& node : nodes) {
        if (node.nodeId == nodeId)
            return &node;
        if (const GenreEntry* found = findNode(node.children, nodeId))
            return found;
    }
    return nullptr;
}

}  // namespace

StringImpl GenreData::findNodeName(const StringImpl& nodeId) const {
    const GenreEntry* found = findNode(genreHierarchy, nodeId);
    if (!found)
        found = findNode(playlistHierarchy, nodeId);
    return found ? found->name : StringImpl();
}

StringImpl GenreData::findPlaylistNodeName(const StringImpl& nodeId) const {
    const GenreEntry* found = findNode(playlistHierarchy, nodeId);
    return found ? found->name : StringImpl();
}

const GenreEntry& allGenresEntry() {
    // The values follow the field order: node id, parent id, name, type, children.
    static const GenreEntry entry{L"0", L"", L"All_Genres", L"", {}};
    return entry;
}

bool parseGenreData(const rapidjson::Value& document, GenreData& data) {
    return document.IsObject() && parseWith<JSON::GenreHierarchyState>(document, data);
}

namespace JSON {

GenreEntryState::GenreEntryState(GenreEntry* entry) : StringMapState(entry) {
    addKey("nodeId", &entry->nodeId);
    addKey("name", &entry->name);
    addKey("parentNodeId", &entry->parentNodeId);
    addKey("type", &entry->type);
}

boost::shared_ptr<JS::State> GenreEntryState::startArray() {
    if (currentKey != L"children")
        return JS::skipState();
    return JS::newState<GenreEntryArrayState>(&target->children);
}

// Checked at the object's end because JSON members may come in any order.
bool GenreEntryState::endObject(rapidjson::SizeType) { return !target->nodeId.empty() && !target->name.empty(); }

boost::shared_ptr<JS::State> GenreEntryArrayState::startObject() {
    return JS::newState<GenreEntryState>(newElement());
}

boost::shared_ptr<JS::State> GenreHierarchyState::startArray() {
    std::vector<GenreEntry>* list = currentKey == L"genreHierarchy"      ? &target->genreHierarchy
                                    : currentKey == L"playlistHierarchy" ? &target->playlistHierarchy
                                                                         : nullptr;
    if (!list)
        return JS::skipState();
    // Set as the array starts, whatever it holds: an empty "genreHierarchy" alone still parses,
    // and it is isComplete that turns such a result down.
    found = true;
    return JS::newState<GenreEntryArrayState>(list);
}

bool GenreHierarchyState::endObject(rapidjson::SizeType) { return found; }

}  // namespace JSON
}  // namespace Nuvex
}  // namespace Vorlyn
