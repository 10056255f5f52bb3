/*
 * Builds the JSON bodies of the browse service's requests and posts them. A request first checks
 * its arguments and the customer's data; when a check fails it logs, sends nothing and returns an
 * empty id. Otherwise it fills a Body and gives the text to send, whose result is the id the lists
 * use to recognise their answer. The shorter methods only fill in default features, sort orders or
 * offsets and call the full ones, so the checks live in artistDetails, genreHierarchy, getTop,
 * lookup and nuvexSearch.
 */
#include "catalogue/browser/BrowseTamrel.h"

#include <charconv>

#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "catalogue/browser/CatalogWriters.h"
#include "ipc/CustomerInfo.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// Built at the first call and kept until the program ends, so the returned reference stays valid
// for callers.
const std::vector<Feature>& artistDetailsDefaultFeatures() {
    static const std::vector<Feature> features{COLLECTION_LIBRARY_AVAILABILITY, TRACK_LIBRARY_AVAILABILITY, HAS_LYRICS,
                                               TRACK_ARTIST_CONTRIBUTOR};
    return features;
}

// Shared by both short forms of getTop, so they ask for the same details of an item.
const std::vector<Feature>& topListDefaultFeatures() {
    static const std::vector<Feature> features{COLLECTION_LIBRARY_AVAILABILITY, ALBUM_ARTIST, CHILD_PARENT_OWNERSHIP,
                                               HAS_LYRICS, TRACK_ARTIST_CONTRIBUTOR};
    return features;
}

// Shared by searchAllTypes and searchOneType, so an item found by either search comes with the
// same details.
const std::vector<Feature>& searchDefaultFeatures() {
    static const std::vector<Feature> features{CHILD_PARENT_OWNERSHIP, POPULARITY, COLLECTION_LIBRARY_AVAILABILITY,
                                               PLAYLIST_LIBRARY_AVAILABILITY, ALBUM_ARTIST};
    return features;
}

// The body of one request: a compact JSON object.
class Body {
public:
    // Opens the object that text() closes. Members are added in between, and an array or object
    // opened directly on writer must be ended again before text() is called.
    Body() : writer(buffer) { writer.StartObject(); }
    // The member "marketplaceId" of the current customer, and "sslMedia": true.
    void beginWithMarketplace() {
        // Does not check the id; nuvexSearch, which refuses an empty one, writes these two members
        // itself from the value it has checked.
        string("marketplaceId", CustomerInfo::instance().getMarketplaceId());
        boolean("sslMedia", true);
    }
    void string(const char* key, const std::string& text) {
        writer.Key(key);
        // The length is passed along, so the text is written whole even with a null character in
        // it.
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
    void boolean(const char* key, bool value) {
        writer.Key(key);
        writer.Bool(value);
    }
    void number(const char* key, int64_t value) {
        writer.Key(key);
        writer.Int64(value);
    }
    // Closes the object, so it is called once, as the last step; a member added afterwards would
    // fall outside the object.
    std::string text() {
        writer.EndObject();
        return std::string(buffer.GetString(), buffer.GetSize());
    }

    // Must stay declared before writer: members are built in this order, and writer is constructed
    // on buffer.
    rapidjson::StringBuffer buffer;
    JsonWriter writer;
};

// A node id: decimal digits after an optional sign, within 64 bits.
bool readNode(const std::string& text, int64_t& node) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Steps over one sign to find the first digit. "+42" and "-7" both point at a digit, while "",
    // "+" and "-" end at once and are refused before *begin is read below.
    const char* digits = begin != end && (*begin == '+' || *begin == '-') ? begin + 1 : begin;
    // Needed for "+-5": the plus is skipped below, and from_chars would then accept "-5".
    if (digits == end || *digits < '0' || *digits > '9')
        return false;
    // from_chars takes a minus but not a plus.
    const std::from_chars_result read = std::from_chars(*begin == '+' ? digits : begin, end, node);
    // Both tests count: "12a" reads 12 but stops before the end, and 9223372036854775808 is one
    // too large for int64_t and gives an error code.
    return read.ec == std::errc() && read.ptr == end;
}

void logInvalidNode(const char* operation, const std::string& node) {
    VORLYN_LOG(Logging::Error, "NuvexBrowseTamrel")
            .setEventName(QString::fromLatin1(operation))
            .addMetadata(QStringLiteral("node"), QString::fromStdString(node))
        << "node is not a decimal number";
}

// Albums, tracks and playlists only; logs the first other type.
bool topListTypesValid(const std::vector<ItemType>& types) {
    // An empty list passes, so getTop refuses that case before it calls this.
    for (const ItemType& type : types) {
        if (type != ALBUM && type != TRACK && type != PLAYLIST) {
            VORLYN_LOG(Logging::Error, "NuvexBrowseTamrel")
                .setEventName(QStringLiteral("getTypeInvalidType"))
                .addMetadata(QStringLiteral("type"), QString::fromLatin1(itemTypeName(type)));
            return false;
        }
    }
    return true;
}

}  // namespace

BrowseTamrel::BrowseTamrel(CefRefPtr<TamrelResponseClient> responseClient) : Tamrel(responseClient) {}

// Put together for each request, so the compartment id is asked for anew each time.
CefString BrowseTamrel::pathPrefix() {
    return CefString(L"/tamrel/compartments/" + Globalization::GetBrowseCompartmentId() + L"/handlers/");
}

// The one way out for the requests here: path, operation name and finished body meet in this call.
StringImpl BrowseTamrel::send(const char* operation, const std::string& body) {
    return StringImpl(postBody(pathPrefix(), operation, body));
}

StringImpl BrowseTamrel::artistDetails(const std::string& vuno, const std::vector<Feature>& features,
                                       int32_t albumCount, SortBy albumSort, int32_t trackCount, SortBy trackSort,
                                       int32_t albumOffset, int32_t trackOffset) {
    // Kept in a variable so that the log shows the same value the check used.
    const bool signedIn = CustomerInfo::instance().isSignedIn();
    if (vuno.empty() || !signedIn) {
        VORLYN_LOG(Logging::Error, "NuvexBrowseTamrel")
            .setEventName(QStringLiteral("artistDetails"))
            .addMetadata(QStringLiteral("hasValidCustomerId"), signedIn)
            .addMetadata(QStringLiteral("vuno"), QString::fromStdString(vuno));
        return StringImpl();
    }
    Body body;
    body.beginWithMarketplace();
    body.boolean("nuvexOnly", true);
    body.string("vuno", vuno);
    body.writer.Key("types");
    body.writer.StartArray();
    // One row for each list that can be asked for; adding a type means adding a row, as the loop
    // below writes them all alike.
    const struct {
        const char* type;
        int32_t count;
        SortBy sort;
        int32_t offset;
    } lists[] = {{"album", albumCount, albumSort, albumOffset}, {"track", trackCount, trackSort, trackOffset}};
    for (const auto& list : lists) {
        // A count of 0 means the list is not wanted. With albumCount 10 and trackCount 0 "types"
        // holds only the album object; with both 0 it is an empty array.
        if (list.count == 0)
            continue;
        body.writer.StartObject();
        body.string("type", list.type);
        body.string("sortBy", sortByName(list.sort));
        body.number("offset", list.offset);
        body.number("count", list.count);
        body.writer.EndObject();
    }
    body.writer.EndArray();
    writeFeatures(body.writer, "features", features);
    return send("artistDetails", body.text());
}

// Both lists are sorted by popularity; the offsets are separate, so albums and tracks can be paged
// independently.
StringImpl BrowseTamrel::artistDetailsWithDefaults(const std::string& vuno, int32_t albumCount, int32_t trackCount,
                                                   int32_t albumOffset, int32_t trackOffset) {
    return artistDetails(vuno, artistDetailsDefaultFeatures(), albumCount, SORT_POPULARITY, trackCount,
                         SORT_POPULARITY, albumOffset, trackOffset);
}

StringImpl BrowseTamrel::genreHierarchy(HierarchyType type) {
    const bool signedIn = CustomerInfo::instance().isSignedIn();
    // The sign-in is the only condition, as the type is an enum value and is written by its name.
    if (!signedIn) {
        VORLYN_LOG(Logging::Error, "NuvexBrowseTamrel")
            .setEventName(QStringLiteral("genreHierarchy"))
            .addMetadata(QStringLiteral("hasValidCustomerId"), signedIn);
        return StringImpl();
    }
    Body body;
    body.beginWithMarketplace();
    body.string("type", hierarchyTypeName(type));
    return send("genreHierarchy", body.text());
}

// Checks run from the cheapest to the most specific, and the body is begun only after the last
// one, so a refused call leaves nothing half built.
StringImpl BrowseTamrel::getTop(int32_t count, const std::vector<ItemType>& types, RankType rankType, int32_t offset,
                                const std::string& node, const std::vector<Feature>& features) {
    const bool signedIn = CustomerInfo::instance().isSignedIn();
    if (types.empty() || !signedIn) {
        VORLYN_LOG(Logging::Error, "NuvexBrowseTamrel")
            .setEventName(QStringLiteral("getTop"))
            .addMetadata(QStringLiteral("types"), static_cast<qulonglong>(types.size()))
            .addMetadata(QStringLiteral("hasValidCustomerId"), signedIn);
        return StringImpl();
    }
    if (!topListTypesValid(types))
        return StringImpl();
    int64_t nodeId = 0;
    // An empty node is allowed and leaves nodeId at 0, so "" and "0" produce the same request.
    // "rock" is logged and refused.
    if (!node.empty() && !readNode(node, nodeId)) {
        logInvalidNode("getTop", node);
        return StringImpl();
    }
    Body body;
    body.beginWithMarketplace();
    body.boolean("nuvexOnly", true);
    body.number("count", count);
    writeTypes(body.writer, "types", types);
    body.string("rankType", rankTypeName(rankType));
    body.number("offset", offset);
    body.string("lang", requestLanguage());
    // Written even when it is 0, unlike in nuvexSearch, where an empty node leaves the member out.
    body.number("node", nodeId);
    writeFeatures(body.writer, "features", features);
    return send("getTop", body.text());
}

StringImpl BrowseTamrel::getTopWithDefaultFeatures(int32_t count, const std::vector<ItemType>& types,
                                                   RankType rankType, int32_t offset, const std::string& node) {
    return getTop(count, types, rankType, offset, node, topListDefaultFeatures());
}

StringImpl BrowseTamrel::getTopFromFirstOffset(int32_t count, ItemType type, RankType rankType) {
    // The braces build a one-element vector that lives until getTop returns; the node "0" asks for
    // all genres.
    return getTop(count, {type}, rankType, 0, "0", topListDefaultFeatures());
}

StringImpl BrowseTamrel::lookup(const std::string& vuno, const std::vector<Feature>& features) {
    const bool signedIn = CustomerInfo::instance().isSignedIn();
    // The log records both conditions, so it shows which one stopped the lookup.
    if (vuno.empty() || !signedIn) {
        VORLYN_LOG(Logging::Error, "NuvexBrowseTamrel")
            .setEventName(QStringLiteral("lookup"))
            .addMetadata(QStringLiteral("hasValidCustomerId"), signedIn)
            .addMetadata(QStringLiteral("vuno"), QString::fromStdString(vuno));
        return StringImpl();
    }
    Body body;
    body.beginWithMarketplace();
    body.string("vuno", vuno);
    writeFeatures(body.writer, "features", features);
    return send("lookup", body.text());
}

StringImpl BrowseTamrel::lookupWithDefaultFeatures(const std::string& vuno) {
    // Made for each lookup, as the service's lookups have always been asked.
    const std::vector<Feature> features{CHILD_PARENT_OWNERSHIP,          EXPAND_TRACKLIST, POPULARITY,
                                        COLLECTION_LIBRARY_AVAILABILITY, PLAYLIST_LIBRARY_AVAILABILITY,
                                        ALBUM_ARTIST,                    HAS_LYRICS,       PLAYLIST_BANNER_ART};
    return lookup(vuno, features);
}

// Asks for a marketplace id, not for a signed-in customer, which sets it apart from the other
// requests. Empty keywords, node or restrictions are left out of the body instead of being sent
// empty.
StringImpl BrowseTamrel::nuvexSearch(const std::string& keywords, int32_t count, int32_t offset,
                                     const std::vector<ItemType>& types, const std::vector<Feature>& features,
                                     const std::map<std::string, std::string>& restrictions, SortBy sortBy,
                                     const std::string& node) {
    // Read once, so the id that is checked is also the id that is sent.
    const std::string marketplaceId = CustomerInfo::instance().getMarketplaceId();
    if (marketplaceId.empty() || types.empty()) {
        VORLYN_LOG(Logging::Error, "NuvexBrowseTamrel")
            .setEventName(QStringLiteral("search"))
            .addMetadata(QStringLiteral("types Specified"), static_cast<qulonglong>(types.size()))
            .addMetadata(QStringLiteral("marketPlaceId"), QString::fromStdString(marketplaceId));
        return StringImpl();
    }
    int64_t nodeId = 0;
    if (!node.empty() && !readNode(node, nodeId)) {
        logInvalidNode("search", node);
        return StringImpl();
    }
    Body body;
    body.string("marketplaceId", marketplaceId);
    body.boolean("sslMedia", true);
    body.boolean("nuvexOnly", true);
    body.number("count", count);
    body.number("offset", offset);
    body.string("sortBy", sortByName(sortBy));
    // A search without keywords is normal: playlist categories and the newly added or released
    // lists are found by node or restriction alone.
    if (!keywords.empty())
        body.string("keywords", keywords);
    // Tests the text and not the number, so a node "0" is sent as 0 while an empty one is not
    // sent.
    if (!node.empty())
        body.number("node", nodeId);
    if (!restrictions.empty()) {
        body.writer.Key("restrictions");
        body.writer.StartArray();
        // The map becomes an array of name and value pairs: moodAndTheme with id 12 is written as
        // {"name":"moodAndTheme","value":"12"}. A std::map runs in key order, so equal
        // restrictions give equal bodies.
        for (const auto& restriction : restrictions) {
            body.writer.StartObject();
            body.string("name", restriction.first);
            body.string("value", restriction.second);
            body.writer.EndObject();
        }
        body.writer.EndArray();
    }
    writeFeatures(body.writer, "features", features);
    writeTypes(body.writer, "types", types);
    return send("search", body.text());
}

// One request covers five types from offset 0 with a single count; paging further through one type
// is done with searchOneType.
StringImpl BrowseTamrel::searchAllTypes(const std::string& keywords, int32_t count) {
    return nuvexSearch(keywords, count, 0, {TRACK, ALBUM, ARTIST, PLAYLIST, STATION}, searchDefaultFeatures(), {},
                       SORT_RELEVANCE, std::string());
}

// An empty result means that nothing was sent, because the marketplace id was missing or the node
// was not a number.
StringImpl BrowseTamrel::searchOneType(const std::string& keywords, int32_t count, int32_t offset, ItemType type,
                                       const std::map<std::string, std::string>& restrictions, SortBy sortBy,
                                       const std::string& node) {
    return nuvexSearch(keywords, count, offset, {type}, searchDefaultFeatures(), restrictions, sortBy, node);
}

}  // namespace Nuvex
}  // namespace Vorlyn
