#pragma once
// The catalogue's response cache: texts (service answers as compact JSON, the item lists of page
// sections) under text keys, each with an expiry time in whole seconds since 1970. An entry is
// fresh while now < expiry; a read that meets an expired entry drops it, so it reads as absent.
// One cache is shared by every customer.
// Stored form: each entry is a value of its own under "*.NuvexCatalog.Cache.nvp." followed by the
// entry's key as it stands (so any key text maps to one stored key and back), holding a boost
// binary archive of the entry (class version 1: key, value, expiry). A put writes its entry, and
// an expired read or a remove deletes its entry, without waiting for the disk; nothing else is
// written. A stored entry that cannot be read, or whose key disagrees with its stored key, is
// logged ("unable to de-serialize item") and purged, and the cache keeps what it held.
// Earlier versions stored the whole cache as the one value "*.NuvexCatalog.Cache.nvp"
// (CatalogCacheArchive.h). A load reads that value when it is there (a damaged one is purged by
// the storage layer), then every stored entry; a stored entry wins over the old value's entry of
// its key, and what was put before the load wins over both. The old value's entries that are
// still fresh are then stored as entries, and the old value is deleted only once all of them were
// stored: a client stopped in between finds both forms at its next start and reads them alike.
// A load ends by dropping what expired (logged "purgeExpiredEntries"), deleting those entries.
// Thread: the browser's UI thread (TID_UI), like every catalogue model; no lock. Only the browser
// process's store lists entries, so the cache loads nowhere else.

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/StorageObject.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogCache : public StorageObject {
public:
    struct CacheEntry {
        std::string key;
        std::string value;
        int64_t expiry = 0;

        template <class Archive>
        void serialize(Archive& archive, const unsigned int /*version*/) {
            archive& key& value& expiry;
        }
    };
    struct cache_key {};
    struct expiry_time {};
    typedef boost::multi_index_container<
        CacheEntry,
        boost::multi_index::indexed_by<
            boost::multi_index::hashed_unique<boost::multi_index::tag<cache_key>,
                                              boost::multi_index::member<CacheEntry, std::string, &CacheEntry::key>>,
            boost::multi_index::ordered_non_unique<
                boost::multi_index::tag<expiry_time>,
                boost::multi_index::member<CacheEntry, int64_t, &CacheEntry::expiry>>>>
        Entries;

    // Starts loading the stored entries (at once when the store is open).
    CatalogCache();
    ~CatalogCache() override;

    // Stores or replaces the entry; expiry = now + lifetime (64 bits). Writes that entry.
    void put(const std::string& key, const std::string& value, uint32_t lifetime);
    // The value of a fresh entry; "" when absent or expired.
    std::string get(const std::string& key);
    bool contains(const std::string& key);
    // The expiry of a fresh entry; 0 when absent or expired.
    int64_t expiryOf(const std::string& key);
    // Drops the entry of `key`, if any, for a user that no longer needs it, and deletes it from the
    // store.
    void remove(const std::string& key);
    // Drops the expired entries and deletes them from the store.
    void purgeExpiredEntries();

    size_t size() const { return m_entries.size(); }
    // Seconds since 1970 as the cache counts them.
    virtual int64_t now() const;

protected:
    // The value of earlier versions, held until the entries are loaded.
    void deserialize(const StorageItem& item) override;
    // Never called: the cache is not saved whole.
    void serialize(StorageItem& item) override;
    void onDataLoaded() override;
    void onDataNotFound() override;

private:
    StorageKey entryStorageKey(const std::string& key) const;
    // The fresh entry of `key`, or null; an expired one is dropped and deleted from the store.
    const CacheEntry* findFresh(const std::string& key);
    StorageItem entryItem(const CacheEntry& entry) const;
    void storeEntry(const CacheEntry& entry);
    void purgeEntries(const std::vector<std::string>& keys);
    void loadEntries();
    void onEntriesRead(const std::vector<StorageItem>& items);
    // Stores the earlier value's entries that the cache took from it, then deletes that value.
    void moveEarlierEntries(const Entries& taken);

    Entries m_entries;
    Entries m_earlier;      // the earlier form's entries, between its read and the entries' load
    bool m_earlierFound = false;
};

}  // namespace Nuvex
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Nuvex::CatalogCache::CacheEntry, 1)
