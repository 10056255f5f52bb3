/*
 * Fills a GenreData as the parser walks through the answer. The root state picks the tree by key,
 * the array state appends a node for each object, and the node's state opens a new array state for
 * "children", which gives any depth.
 */
#include "catalogue/GenreData.h"

namespace Vorlyn {
namespace Nuvex {
namespace JSON {

GenreEntryState::GenreEntryState(GenreEntry* entry) : StringMapState(entry) {
    addKey("nodeId", &entry->nodeId);
    addKey("name", &entry->name);
    addKey("parentNodeId", &entry->parentNodeId);
    addKey("type", &entry->type);
}

boost::shared_ptr<JS::State> GenreEntryState::startArray() {
    if (currentKey != L"children")
        return JS::newState<JS::State>();
    return JS::newState<GenreEntryArrayState>(&target->children);
}

// Checked at the node's closing brace, once its members are read; "parentNodeId" and "type" may be
// missing.
bool GenreEntryState::endObject(rapidjson::SizeType) { return !target->nodeId.empty() && !target->name.empty(); }

boost::shared_ptr<JS::State> GenreEntryArrayState::startObject() {
    // The node's state points into the vector, whose elements a later emplace_back may move; this
    // works because a node ends before its next sibling starts.
    target->emplace_back();
    return JS::newState<GenreEntryState>(&target->back());
}

boost::shared_ptr<JS::State> GenreHierarchyState::startArray() {
    std::vector<GenreEntry>* list = currentKey == L"genreHierarchy"      ? &target->genreHierarchy
                                    : currentKey == L"playlistHierarchy" ? &target->playlistHierarchy
                                                                         : nullptr;
    if (!list)
        return JS::newState<JS::State>();
    // Set when the array starts, so an empty one counts too.
    found = true;
    return JS::newState<GenreEntryArrayState>(list);
}

bool GenreHierarchyState::endObject(rapidjson::SizeType) { return found; }

}  // namespace JSON
}  // namespace Nuvex
}  // namespace Vorlyn
