#include "catalogue/browser/CatalogCache.h"

#include <boost/serialization/string.hpp>

#include <ctime>
#include <memory>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "catalogue/browser/CatalogCacheArchive.h"
#include "storage/StorageImplHolder.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// Why `item` holds no archive of an entry ("" when it does: `entry` then holds it).
std::string readCacheEntry(const StorageItem& item, CatalogCache::CacheEntry& entry) {
    if (item.data.empty())
        return "an empty value";
    try {
        item.readObject(entry);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

void ignoreStoreResult(const StorageKey&, bool) {}

// A put the store refused leaves the entry in memory only: the cache still serves it this run.
void logIfNotStored(const StorageKey& key, bool ok) {
    if (ok)
        return;
    VORLYN_LOG(Logging::Warning, "Nuvex_CatalogCache")
        .setEventName(QStringLiteral("cacheEntryNotStored"))
        .addMetadata(QStringLiteral("itemKey"), logExcerpt(key.text().data(), key.text().size()));
}

}  // namespace

CatalogCache::CatalogCache() : StorageObject("NuvexCatalog", "Cache", "nvp") { loadData(); }

CatalogCache::~CatalogCache() = default;

int64_t CatalogCache::now() const { return static_cast<int64_t>(std::time(nullptr)); }

StorageKey CatalogCache::entryStorageKey(const std::string& key) const {
    return StorageKey::fromText(m_key.text() + "." + key);
}

void CatalogCache::put(const std::string& key, const std::string& value, uint32_t lifetime) {
    const int64_t expiry = now() + static_cast<int64_t>(lifetime);
    auto& byKey = m_entries.get<cache_key>();
    auto found = byKey.find(key);
    if (found == byKey.end()) {
        found = byKey.insert(CacheEntry{key, value, expiry}).first;
    } else {
        byKey.modify(found, [&](CacheEntry& entry) {
            entry.value = value;
            entry.expiry = expiry;
        });
    }
    storeEntry(*found);
}

void CatalogCache::remove(const std::string& key) {
    m_entries.get<cache_key>().erase(key);
    purgeEntries({key});
}

const CatalogCache::CacheEntry* CatalogCache::findFresh(const std::string& key) {
    auto& byKey = m_entries.get<cache_key>();
    const auto found = byKey.find(key);
    if (found == byKey.end())
        return nullptr;
    if (now() < found->expiry)
        return &*found;
    byKey.erase(found);
    purgeEntries({key});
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
    std::vector<std::string> expired;
    for (auto it = byExpiry.begin(); it != firstLive; ++it)
        expired.push_back(it->key);
    VORLYN_LOG(Logging::Info, "Nuvex_CatalogCache")
        .setEventName(QStringLiteral("purgeExpiredEntries"))
        .addMetadata(QStringLiteral("numItems"), QString::number(expired.size()));
    byExpiry.erase(byExpiry.begin(), firstLive);
    purgeEntries(expired);
}

StorageItem CatalogCache::entryItem(const CacheEntry& entry) const {
    StorageItem item(entryStorageKey(entry.key));
    item.writeObject(entry);
    return item;
}

void CatalogCache::storeEntry(const CacheEntry& entry) {
    StorageImplHolder::instance().setValue(entryItem(entry), logIfNotStored);
}

void CatalogCache::purgeEntries(const std::vector<std::string>& keys) {
    std::vector<StorageKey> stored;
    stored.reserve(keys.size());
    for (const std::string& key : keys)
        stored.push_back(entryStorageKey(key));
    // Not synced: a deletion lost with the machine's power brings back an entry that the next load
    // drops as expired, or one a user had removed, which the cache never promised to forget.
    StorageImplHolder::instance().purgeValuesUnsynced(stored);
}

void CatalogCache::deserialize(const StorageItem& item) {
    CatalogCacheArchive read;
    item.readObject(read);
    m_earlier = std::move(read.entries);
    m_earlierFound = true;
}

void CatalogCache::serialize(StorageItem& /*item*/) {}

void CatalogCache::onDataLoaded() { loadEntries(); }

void CatalogCache::onDataNotFound() { loadEntries(); }

void CatalogCache::loadEntries() {
    std::weak_ptr<char> alive = m_alive;
    StorageImplHolder::instance().getValuesWithPrefix(entryStorageKey("").text(),
                                                      [this, alive](const std::vector<StorageItem>& items) {
                                                          if (!alive.expired())
                                                              onEntriesRead(items);
                                                      });
}

void CatalogCache::onEntriesRead(const std::vector<StorageItem>& items) {
    Entries stored;
    for (const StorageItem& item : items) {
        CacheEntry entry;
        std::string damage = readCacheEntry(item, entry);
        if (damage.empty() && entryStorageKey(entry.key) != item.key)
            damage = "the entry's key differs from its stored key";
        if (damage.empty()) {
            stored.insert(entry);
            continue;
        }
        VORLYN_LOG(Logging::Error, "Nuvex_CatalogCache")
            .setEventName(QStringLiteral("unable to de-serialize item"))
            .addMetadata(QStringLiteral("itemKey"), logExcerpt(item.key.text().data(), item.key.text().size()))
            .addMetadata(QStringLiteral("exception"), QString::fromStdString(damage));
        StorageImplHolder::instance().purgeValue(item.key, ignoreStoreResult);
    }
    // A stored entry is newer than the earlier form's entry of its key.
    Entries taken;
    for (const CacheEntry& entry : m_earlier) {
        if (stored.insert(entry).second)
            taken.insert(entry);
    }
    m_earlier.clear();
    // What was put before the store answered is newer than both, and is stored already.
    for (const CacheEntry& entry : stored) {
        if (!m_entries.insert(entry).second)
            taken.get<cache_key>().erase(entry.key);
    }
    purgeExpiredEntries();
    if (m_earlierFound) {
        m_earlierFound = false;
        moveEarlierEntries(taken);
    }
}

void CatalogCache::moveEarlierEntries(const Entries& taken) {
    std::vector<StorageItem> items;
    for (const CacheEntry& entry : taken) {
        if (m_entries.get<cache_key>().count(entry.key))  // not purged as expired
            items.push_back(entryItem(entry));
    }
    StorageImplHolder& storage = StorageImplHolder::instance();
    // The purge is synced, so its write also makes the entries' writes before it durable.
    const StorageKey earlierKey = m_key;
    if (items.empty()) {
        storage.purgeValue(earlierKey, ignoreStoreResult);
        return;
    }
    struct Pending {
        size_t left;
        bool stored;
    };
    auto pending = std::make_shared<Pending>(Pending{items.size(), true});
    for (const StorageItem& item : items) {
        storage.setValue(item, [pending, earlierKey](const StorageKey&, bool ok) {
            pending->stored = pending->stored && ok;
            if (--pending->left > 0)
                return;
            if (pending->stored) {
                StorageImplHolder::instance().purgeValue(earlierKey, ignoreStoreResult);
                return;
            }
            // The earlier value stays, and the next load takes its entries over again.
            VORLYN_LOG(Logging::Error, "Nuvex_CatalogCache").setEventName(QStringLiteral("cacheEntriesNotStored"));
        });
    }
}

}  // namespace Nuvex
}  // namespace Vorlyn
