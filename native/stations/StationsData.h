#pragma once
// The station catalogue as the compartment service sends it: sections of categories, categories
// of station keys, and the stations with their seeds. Every text is wide text; a scalar of the
// answer is held as its text. Maps order their keys code unit by code unit. Records are copied by
// value; the catalogue model copies a whole catalogue when it takes one.
// Thread: plain values.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>
#include <vector>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace Stations {

typedef Foundation::WString StringImpl;
typedef rapidjson::Writer<rapidjson::StringBuffer> JsonWriter;

// The key of a station's image in the album-art cache: "stn_", the seed identifier, "_" and the
// code-unit hash of the URL in decimal ("abc" with the seed 42 gives stn_42_4216411921).
StringImpl stationImageCacheKey(const StringImpl& url, const StringImpl& seedId);
// The image URL carrying that key as its "vorlyn-cache-key".
StringImpl stationImageUrlWithCacheKey(const StringImpl& url, const StringImpl& seedId);

// What a station plays from: an artist ("ARTIST", the only kind the program tests for), a genre...
struct Seed {
    StringImpl type;
    StringImpl seedId;

    // {"type", "seedId"}, each only when not empty, so an empty seed writes {}.
    void writeJSON(JsonWriter& writer) const;
};

struct Station {
    StringImpl stationKey;  // its member name in the catalogue's "stations"
    StringImpl stationTitle;
    StringImpl stationSubTitle;
    Seed seed;
    StringImpl stationImageUrl;  // carries the image cache key once the model took the catalogue

    // The station as the page's catalogue objects show it: "type":"station", then "stationId",
    // "stationTitle", "stationSubTitle", "stationImageUrl" (with the image cache key of the URL and
    // the seed) and "seed"; every text member only when not empty, the seed always.
    void writeJSON(JsonWriter& writer) const;
};

struct Category {
    StringImpl title;
    StringImpl categoryId;
    StringImpl foregroundImageUrl;
    // The order of the category's stations: "Popularity" for the service's categories, "Most
    // Recent" for the play history. Not part of the answer.
    StringImpl sortType;
    std::vector<StringImpl> stationMapIds;  // station keys, in order
};

struct Section {
    StringImpl sectionId;
    StringImpl sectionTitle;
    std::vector<StringImpl> categoryMapIds;  // category identifiers, in order
};

struct StationsData {
    std::vector<Section> sections;
    std::map<StringImpl, Category> categories;  // by member name in "categories"
    std::map<StringImpl, Station> stations;     // by member name in "stations"
};

}  // namespace Stations
}  // namespace Vorlyn
