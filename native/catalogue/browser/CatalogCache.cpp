#include "catalogue/browser/CatalogCache.h"

#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <ctime>
#include <iterator>

#include "Util/src/LogStream.h"
#include "storage/MultiIndexReader.h"

namespace Vorlyn {
namespace Nuvex {

// The stored form of the cache: only its entries, written in the library's form of the container
// and read back by MultiIndexReader, which checks the node references at its end.
struct CatalogCacheArchive {
    CatalogCache::Entries entries;

    template <class Archive>
    void save(Archive& archive, const unsigned int /*version*/) const {
        archive << entries;
    }
    template <class Archive>
    void load(Archive& archive, const unsigned int /*version*/) {
        MultiIndexReader<CatalogCache::Entries> reader(
            [this](const CatalogCache::CacheEntry& entry) { entries.insert(entry); });
        archive >> reader;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace Nuvex
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Nuvex::CatalogCacheArchive, 1)
BOOST_CLASS_TRACKING(Vorlyn::Nuvex::CatalogCacheArchive, boost::serialization::track_never)

namespace Vorlyn {
namespace Nuvex {

CatalogCache::CatalogCache() : StorageObject("NuvexCatalog", "Cache", "nvp") { loadData(); }

CatalogCache::~CatalogCache() = default;

int64_t CatalogCache::now() const { return static_cast<int64_t>(std::time(nullptr)); }

void CatalogCache::put(const std::string& key, const std::string& value, uint32_t lifetime) {
    const int64_t expiry = now() + static_cast<int64_t>(lifetime);
    auto& byKey = m_entries.get<cache_key>();
    const auto found = byKey.find(key);
    if (found == byKey.end()) {
        m_entries.insert(CacheEntry{key, value, expiry});
    } else {
        byKey.modify(found, [&](CacheEntry& entry) {
            entry.value = value;
            entry.expiry = expiry;
        });
    }
    saveData();
}

void CatalogCache::remove(const std::string& key) { m_entries.get<cache_key>().erase(key); }

const CatalogCache::CacheEntry* CatalogCache::findFresh(const std::string& key) {
    auto& byKey = m_entries.get<cache_key>();
    const auto found = byKey.find(key);
    if (found == byKey.end())
        return nullptr;
    if (now() < found->expiry)
        return &*found;
    byKey.erase(found);
    saveData();
    return nullptr;
}

std::string CatalogCache::get(const std::string& key) {
    const CacheEntry* entry = findFresh(key);
    return entry ? entry->value : std::string();
}

bool CatalogCache::contains(const std::string& key) { return findFresh(key) != nullptr; }

int64_t CatalogCache::expiryOf(const std::string& key) {
    const CacheEntry* entry = findFresh(key);
    return entry ? entry->expiry : 0;
}

void CatalogCache::purgeExpiredEntries() {
    auto& byExpiry = m_entries.get<expiry_time>();
    // An entry expiring in the current second survives until it is next read.
    const auto firstLive = byExpiry.lower_bound(now());
    if (firstLive == byExpiry.begin())
        return;
    VORLYN_LOG(Logging::Info, "Nuvex_CatalogCache")
        .setEventName(QStringLiteral("purgeExpiredEntries"))
        .addMetadata(QStringLiteral("numItems"),
                     QString::number(std::distance(byExpiry.begin(), firstLive)));
    byExpiry.erase(byExpiry.begin(), firstLive);
}

void CatalogCache::deserialize(const StorageItem& item) {
    CatalogCacheArchive read;
    item.readObject(read);
    // What was put before the store answered is newer than its stored entry and stays.
    for (const CacheEntry& entry : read.entries)
        m_entries.insert(entry);
}

void CatalogCache::serialize(StorageItem& item) { item.writeObject(CatalogCacheArchive{m_entries}); }

void CatalogCache::onDataLoaded() { purgeExpiredEntries(); }

}  // namespace Nuvex
}  // namespace Vorlyn
