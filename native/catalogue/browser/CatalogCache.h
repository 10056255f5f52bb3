#pragma once
// The catalogue's response cache: texts (service answers as compact JSON, the item lists of page
// sections) under text keys, each with an expiry time in whole seconds since 1970. An entry is
// fresh while now < expiry; a read that meets an expired entry drops it and writes the cache, so it
// reads as absent. The whole cache is one stored value, "*.NuvexCatalog.Cache.nvp", shared by every
// customer: a boost binary archive of the cache (class version 1) holding the entries in
// boost.multi_index's own form, each entry (class version 1) as key, value, expiry. Reading ignores
// both versions, so a value written at version 0 reads the same. A value that cannot be read is
// purged by the storage layer and the cache keeps what it held. Every put and every expired read
// rewrites the whole value; loading drops what expired (logged "purgeExpiredEntries") without
// writing.
// Thread: the browser's UI thread (TID_UI), like every catalogue model; no lock.

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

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

    // Stores or replaces the entry; expiry = now + lifetime (64 bits). Writes the cache.
    void put(const std::string& key, const std::string& value, uint32_t lifetime);
    // The value of a fresh entry; "" when absent or expired.
    std::string get(const std::string& key);
    bool contains(const std::string& key);
    // The expiry of a fresh entry; 0 when absent or expired.
    int64_t expiryOf(const std::string& key);
    // Drops the entry of `key`, if any, for a user that no longer needs it. Writes nothing: the
    // stored value keeps it until the next write, and a load drops it once it has expired.
    void remove(const std::string& key);
    void purgeExpiredEntries();

    size_t size() const { return m_entries.size(); }
    // Seconds since 1970 as the cache counts them.
    virtual int64_t now() const;

protected:
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void onDataLoaded() override;

private:
    // The fresh entry of `key`, or null; an expired one is dropped and the cache written.
    const CacheEntry* findFresh(const std::string& key);

    Entries m_entries;
};

}  // namespace Nuvex
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Nuvex::CatalogCache::CacheEntry, 1)
