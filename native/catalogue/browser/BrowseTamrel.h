#pragma once
// The client of the catalogue browse compartment of the compartment service
// ("/tamrel/compartments/<browse compartment id>/handlers/<operation>", the id from
// Globalization::GetBrowseCompartmentId): an artist's details, the genre hierarchy, top lists,
// lookups of one item and searches. Each operation writes a compact JSON body, sends it signed
// (the base's retries and answers) and answers the request id at once; the answer reaches the
// response client the client was made for.
//
// An empty request id means nothing was sent: a precondition failed (below), logged as an ERROR
// record of component "NuvexBrowseTamrel" whose event is the operation's name ("artistDetails",
// "genreHierarchy", "getTop", "lookup", "search") with the fields that tell why. Every body
// carries "marketplaceId", the current customer's, even when empty.
// Thread: the owning model's; the client keeps no lock (the base locks its pending calls).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalogue/browser/CatalogEntries.h"
#include "catalogue/browser/CatalogTypes.h"
#include "net/Tamrel.h"

namespace Vorlyn {
namespace Nuvex {

class BrowseTamrel : public Tamrel {
public:
    explicit BrowseTamrel(CefRefPtr<TamrelResponseClient> responseClient);
    // For an owner that goes away: no answer of a call sent so far reaches it afterwards.
    using Tamrel::cancelPendingCalls;

    // Needs a vuno and a signed-in customer. Body {"marketplaceId", "sslMedia": true,
    // "nuvexOnly": true, "vuno", "types": [{"type": "album", "sortBy", "offset", "count"} when
    // albumCount is not 0, the same for "track"], "features"}.
    StringImpl artistDetails(const std::string& vuno, const std::vector<Feature>& features, int32_t albumCount,
                             SortBy albumSort, int32_t trackCount, SortBy trackSort, int32_t albumOffset,
                             int32_t trackOffset);
    // The artist details' default features, both lists by popularity.
    StringImpl artistDetailsWithDefaults(const std::string& vuno, int32_t albumCount, int32_t trackCount,
                                         int32_t albumOffset, int32_t trackOffset);
    // Needs a signed-in customer. Body {"marketplaceId", "sslMedia": true, "type"}.
    StringImpl genreHierarchy(HierarchyType type);
    // Needs item types, only albums, tracks and playlists ("getTypeInvalidType" with the "type"
    // refused otherwise), a node that is empty or a decimal number of 64 bits, and a signed-in
    // customer. Body {"marketplaceId", "sslMedia": true, "nuvexOnly": true, "count", "types",
    // "rankType", "offset", "lang", "node" (0 for an empty node), "features"}.
    StringImpl getTop(int32_t count, const std::vector<ItemType>& types, RankType rankType, int32_t offset,
                      const std::string& node, const std::vector<Feature>& features);
    // The top lists' default features.
    StringImpl getTopWithDefaultFeatures(int32_t count, const std::vector<ItemType>& types, RankType rankType,
                                         int32_t offset, const std::string& node);
    // One type from offset 0 under the node "0".
    StringImpl getTopFromFirstOffset(int32_t count, ItemType type, RankType rankType);
    // Needs a vuno and a signed-in customer. Body {"marketplaceId", "sslMedia": true, "vuno",
    // "features"}.
    StringImpl lookup(const std::string& vuno, const std::vector<Feature>& features);
    StringImpl lookupWithDefaultFeatures(const std::string& vuno);
    // The operation "search"; needs a marketplace id, item types and a node that is empty or a
    // decimal number of 64 bits; a signed-out customer may search. Body {"marketplaceId",
    // "sslMedia": true, "nuvexOnly": true, "count", "offset", "sortBy", "keywords" (when not
    // empty), "node" (when not empty), "restrictions": [{"name", "value"}, ...] (in name order,
    // when any), "features", "types"}.
    StringImpl nuvexSearch(const std::string& keywords, int32_t count, int32_t offset,
                           const std::vector<ItemType>& types, const std::vector<Feature>& features,
                           const std::map<std::string, std::string>& restrictions, SortBy sortBy,
                           const std::string& node);
    // Tracks, albums, artists, playlists and stations from offset 0 by relevance, no node, no
    // restriction, the search default features.
    StringImpl searchAllTypes(const std::string& keywords, int32_t count);
    // One type with the search default features.
    StringImpl searchOneType(const std::string& keywords, int32_t count, int32_t offset, ItemType type,
                             const std::map<std::string, std::string>& restrictions, SortBy sortBy,
                             const std::string& node);

private:
    // The handlers' path of the browse compartment.
    static CefString pathPrefix();
    StringImpl send(const char* operation, const std::string& body);

    IMPLEMENT_REFCOUNTING(BrowseTamrel);
};

}  // namespace Nuvex
}  // namespace Vorlyn
