// Reads arbitrary bytes as the catalogue response cache's stored forms, the way the browser process
// reads them at every start: as the whole cache of earlier versions ("*.NuvexCatalog.Cache.nvp")
// and as one stored entry. Whatever the bytes, each read must give entries or throw (the cache then
// logs and purges the value), never crash, hang or allocate more than the bytes could hold.
#include <cstdint>
#include <exception>
#include <vector>

#include "catalogue/browser/CatalogCache.h"

namespace {

class ReadCache : public Vorlyn::Nuvex::CatalogCache {
public:
    using CatalogCache::deserialize;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Vorlyn::StorageItem item(Vorlyn::StorageKey("*", "NuvexCatalog", "Cache", "nvp"),
                                   std::vector<char>(data, data + size));
    ReadCache cache;
    try {
        cache.deserialize(item);
    } catch (const std::exception&) {
    }
    cache.get("popular");
    Vorlyn::Nuvex::CatalogCache::CacheEntry entry;
    try {
        item.readObject(entry);
    } catch (const std::exception&) {
    }
    return 0;
}
