// Reads arbitrary bytes as the stored catalogue response cache ("*.NuvexCatalog.Cache.nvp"), the
// way the browser process reads it at every start. Whatever the bytes, the read must give entries
// or throw (the storage layer then logs and purges the value), never crash, hang or allocate more
// than the bytes could hold.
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
    return 0;
}
