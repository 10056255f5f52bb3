/*
 * Writes stations and their seeds as JSON for the page and builds the cache keys that tie an image
 * URL to its seed. The key goes into the URL when a station is written, and texts pass through
 * writeText, which leaves out empty ones.
 */
#include "stations/StationsData.h"

#include "Util/src/CodeUnitHash.h"
#include "content/ImageCache.h"

namespace Vorlyn {
namespace Stations {

namespace {

void writeText(JsonWriter& writer, const char* name, const StringImpl& value) {
    if (value.empty())
        return;
    const std::string utf8 = value.toUtf8();
    // Written after the empty check, since a key without a value would leave the JSON malformed.
    writer.Key(name);
    // The length is in UTF-8 bytes, not characters: "é" counts as 2.
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

}  // namespace

StringImpl stationImageCacheKey(const StringImpl& url, const StringImpl& seedId) {
    // Hashing the URL gives a seed's new image a different key from its old one.
    return StringImpl(L"stn_" + seedId + L"_" + std::to_wstring(codeUnitHash(url)));
}

StringImpl stationImageUrlWithCacheKey(const StringImpl& url, const StringImpl& seedId) {
    return StringImpl(Image::Cache::addCacheKeyToUrl(url, stationImageCacheKey(url, seedId)));
}

void Seed::writeJSON(JsonWriter& writer) const {
    writer.StartObject();
    writeText(writer, "type", type);
    writeText(writer, "seedId", seedId);
    writer.EndObject();
}

void Station::writeJSON(JsonWriter& writer) const {
    writer.StartObject();
    writer.Key("type");
    writer.String("station");
    writeText(writer, "stationId", stationKey);
    writeText(writer, "stationTitle", stationTitle);
    writeText(writer, "stationSubTitle", stationSubTitle);
    writeText(writer, "stationImageUrl", stationImageUrlWithCacheKey(stationImageUrl, seed.seedId));
    writer.Key("seed");
    seed.writeJSON(writer);
    writer.EndObject();
}

}  // namespace Stations
}  // namespace Vorlyn
