// The response cache: freshness to the second, one entry per key, each entry stored under a key of
// its own (a put writes only its entry, an expired read or a remove deletes only its entry), the
// purge of a load, the take-over of the whole-cache value of earlier versions (versions 0 and 1
// read alike), and damaged stored values purged without losing the rest.
#include "ModelFixture.h"

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/browser/CatalogCacheArchive.h"
#include "support/ByteChanges.h"
#include "support/RecordCatcher.h"

namespace {

using namespace ModelTest;

// A cache on a clock the test sets.
class ClockedCache : public CatalogCache {
public:
    int64_t time = 1000;
    int64_t now() const override { return time; }
};

const StorageKey kEarlierKey("*", "NuvexCatalog", "Cache", "nvp");

// The stored key of the entry of `key`.
StorageKey entryKey(const std::string& key) { return StorageKey::fromText("*.NuvexCatalog.Cache.nvp." + key); }

std::string storedBytes(const StorageKey& key) {
    std::string bytes;
    StorageImplHolder::instance().getValue(key, [&](const StorageItem& item) { bytes.assign(item.data.begin(), item.data.end()); });
    return bytes;
}

void storeBytes(const StorageKey& key, const std::string& bytes) {
    StorageItem item(key, std::vector<char>(bytes.begin(), bytes.end()));
    StorageImplHolder::instance().setValue(item, [](const StorageKey&, bool) {});
}

// The value of earlier versions, or "" when none.
std::string storedCache() { return storedBytes(kEarlierKey); }
void storeCache(const std::string& bytes) { storeBytes(kEarlierKey, bytes); }

// The stored entry of `key`, or "" when none.
std::string storedEntry(const std::string& key) { return storedBytes(entryKey(key)); }

void storeEntry(const CatalogCache::CacheEntry& entry) {
    StorageItem item(entryKey(entry.key));
    item.writeObject(entry);
    StorageImplHolder::instance().setValue(item, [](const StorageKey&, bool) {});
}

// The entries stored, by their cache key.
std::map<std::string, CatalogCache::CacheEntry> storedEntries() {
    std::map<std::string, CatalogCache::CacheEntry> entries;
    const std::string prefix = entryKey("").text();
    StorageImplHolder::instance().getValuesWithPrefix(prefix, [&](const std::vector<StorageItem>& items) {
        for (const StorageItem& item : items) {
            CatalogCache::CacheEntry entry;
            item.readObject(entry);
            entries[item.key.text().substr(prefix.size())] = entry;
        }
    });
    return entries;
}

// Deletes every stored form of the cache.
void clearStoredCache() {
    std::vector<StorageKey> keys{kEarlierKey};
    for (const auto& stored : storedEntries())
        keys.push_back(entryKey(stored.first));
    StorageImplHolder::instance().purgeValuesUnsynced(keys);
}

// The cache of earlier versions, written as they wrote it.
std::string earlierValue(const std::vector<CatalogCache::CacheEntry>& entries) {
    CatalogCacheArchive archive;
    for (const CatalogCache::CacheEntry& entry : entries)
        archive.entries.insert(entry);
    StorageItem item(kEarlierKey);
    item.writeObject(archive);
    return std::string(item.data.begin(), item.data.end());
}

// The browser's store as the cache sees it, counting what is written, and able to stand for a
// client that stops at a chosen point: refusing entry writes, or never reaching a purge.
class CountingStore : public StorageImplInterface {
public:
    explicit CountingStore(const std::string& folder) : m_inner(folder) {}

    size_t bytesWritten = 0;
    std::vector<std::string> written;  // the keys set, in order
    std::vector<std::string> deleted;  // the keys purged, in order
    bool refuseWrites = false;
    bool dropPurges = false;

    void getValue(const StorageKey& key, GetCompletion completion) override { m_inner.getValue(key, completion); }
    void setValue(const StorageItem& item, ResultCompletion completion) override {
        if (refuseWrites) {
            completion(item.key, false);
            return;
        }
        bytesWritten += item.key.text().size() + item.data.size();
        written.push_back(item.key.text());
        m_inner.setValue(item, completion);
    }
    void hasValue(const StorageKey& key, ResultCompletion completion) override { m_inner.hasValue(key, completion); }
    void purgeValue(const StorageKey& key, ResultCompletion completion) override {
        deleted.push_back(key.text());
        if (!dropPurges)
            m_inner.purgeValue(key, completion);
    }
    void getValuesWithPrefix(const std::string& prefix, ItemsCompletion completion) override {
        m_inner.getValuesWithPrefix(prefix, completion);
    }
    void purgeValuesUnsynced(const std::vector<StorageKey>& keys) override {
        for (const StorageKey& key : keys)
            deleted.push_back(key.text());
        if (!dropPurges)
            m_inner.purgeValuesUnsynced(keys);
    }

protected:
    void declareMessageCallbacks() override {}

private:
    BrowserStorageImpl m_inner;
};

// Two entries, "k1" {"a":1} and "k2" "v2", expiring in 2100, as boost 1.74 writes them with the
// class versions of the cache and its entries at 1 and at 0.
const char kVersion1[] =
    "\x16\x00\x00\x00\x00\x00\x00\x00serialization::archive\x12\x00\x04\x08\x04\x08\x01\x00\x00\x00\x00\x01\x00\x00"
    "\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00"
    "\x00\x00\x00\x00k1\x07\x00\x00\x00\x00\x00\x00\x00{\"a\":1}\x00\x57\x86\xf4\x00\x00\x00\x00\x01\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00k2\x02\x00\x00\x00\x00\x00\x00\x00v2\x01\x57\x86\xf4\x00\x00\x00"
    "\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff";
const char kVersion0[] =
    "\x16\x00\x00\x00\x00\x00\x00\x00serialization::archive\x12\x00\x04\x08\x04\x08\x01\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00"
    "\x00\x00\x00\x00k1\x07\x00\x00\x00\x00\x00\x00\x00{\"a\":1}\x00\x57\x86\xf4\x00\x00\x00\x00\x01\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00k2\x02\x00\x00\x00\x00\x00\x00\x00v2\x01\x57\x86\xf4\x00\x00\x00"
    "\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff";
const int64_t kExpiry1 = 4102444800;
// The entry of "k1", {"a":1}, expiring in 2100, as stored under its own key.
const char kEntryK1[] =
    "\x16\x00\x00\x00\x00\x00\x00\x00serialization::archive\x12\x00\x04\x08\x04\x08\x01\x00\x00\x00\x00\x01\x00\x00"
    "\x00\x02\x00\x00\x00\x00\x00\x00\x00k1\x07\x00\x00\x00\x00\x00\x00\x00{\"a\":1}\x00\x57\x86\xf4\x00\x00\x00\x00";

class CatalogCacheTest : public ModelTestBase {
protected:
    // The store of the test's folder, closed and opened again as at a restart of the client,
    // counting what the cache writes from now on.
    CountingStore& reopenCountingStore() {
        StorageImplHolder& holder = StorageImplHolder::instance();
        holder.setImpl(nullptr);
        auto store = std::make_unique<CountingStore>(storeDirs.back()->path().toStdString());
        CountingStore& counting = *store;
        holder.setImpl(std::move(store));
        return counting;
    }
};

TEST_F(CatalogCacheTest, AnEntryIsFreshUntilTheSecondOfItsExpiry) {
    struct Case {
        const char* name;
        uint32_t lifetime;
        int64_t readAt;  // seconds after the put
        bool fresh;
    } cases[] = {
        {"one second before", 10, 9, true},
        {"at the expiry second", 10, 10, false},
        {"after it", 10, 11, false},
        {"lifetime 0, same second", 0, 0, false},
        {"the largest lifetime", UINT32_MAX, 4000000000LL, true},
    };
    for (const Case& c : cases) {
        ClockedCache cache;
        cache.put("k", "value", c.lifetime);
        const std::string stored = storedEntry("k");
        cache.time += c.readAt;
        EXPECT_EQ(cache.contains("k"), c.fresh) << c.name;
        EXPECT_EQ(cache.expiryOf("k"), c.fresh ? 1000 + int64_t(c.lifetime) : 0) << c.name;
        EXPECT_EQ(cache.get("k"), c.fresh ? "value" : "") << c.name;
        // An expired read drops the entry and deletes its stored entry.
        EXPECT_EQ(cache.size(), c.fresh ? 1u : 0u) << c.name;
        EXPECT_EQ(storedEntry("k"), c.fresh ? stored : "") << c.name;
    }
}

TEST_F(CatalogCacheTest, APutReplacesTheValueAndExpiryOfItsKeyAndAnAbsentKeyWritesNothing) {
    ClockedCache cache;
    EXPECT_EQ(cache.expiryOf("k"), 0);
    EXPECT_TRUE(storedEntries().empty()) << "a miss writes nothing";
    cache.put("k", "first", 100);
    cache.time = 1050;
    cache.put("k", "second", 10);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.get("k"), "second");
    EXPECT_EQ(cache.expiryOf("k"), 1060);
    EXPECT_EQ(storedEntries().at("k").value, "second");
    EXPECT_EQ(storedEntries().at("k").expiry, 1060);
    cache.time = 1060;
    EXPECT_EQ(cache.get("k"), "") << "the second expiry holds, not the first";
}

TEST_F(CatalogCacheTest, ALoadDropsWhatExpiredAndDeletesItsStoredEntries) {
    {
        ClockedCache writer;
        writer.time = std::time(nullptr) - 20;
        writer.put("old", "x", 10);  // expired 10 s ago
        writer.put("a", "y", 1000);
        writer.put("b", "z", 1000);
    }
    log.lines.clear();
    CatalogCache loaded;
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.get("a"), "y");
    const QStringList purged = log.lines.filter(QStringLiteral("purgeExpiredEntries"));
    ASSERT_EQ(purged.size(), 1) << log.lines.join("\n").toStdString();
    EXPECT_TRUE(purged[0].contains(QStringLiteral("numItems = 1"))) << purged[0].toStdString();
    EXPECT_EQ(storedEntries().size(), 2u);
    EXPECT_EQ(storedEntry("old"), "");

    log.lines.clear();
    CatalogCache again;
    EXPECT_EQ(again.size(), 2u);
    EXPECT_TRUE(log.lines.filter(QStringLiteral("purgeExpiredEntries")).isEmpty());
}

TEST_F(CatalogCacheTest, APutWritesOnlyItsEntryAndAnExpiredReadOrARemoveDeletesOnlyItsEntry) {
    const std::string answer(2048, 'a');
    size_t bytesPerPut[2] = {};
    const int sizes[] = {10, 500};
    // The load of a cache purges by the clock of the time.
    const int64_t now = std::time(nullptr);
    for (int round = 0; round < 2; ++round) {
        freshStore();
        {
            ClockedCache filler;
            filler.time = now;
            for (int i = 0; i < sizes[round]; ++i)
                filler.put("section-" + std::to_string(i), answer, 100);
        }
        CountingStore& store = reopenCountingStore();
        ClockedCache cache;
        cache.time = now;
        ASSERT_EQ(cache.size(), size_t(sizes[round]));
        cache.put("Nuvex_Popular", answer, 10);
        EXPECT_EQ(store.written, std::vector<std::string>{entryKey("Nuvex_Popular").text()}) << sizes[round];
        bytesPerPut[round] = store.bytesWritten;
        EXPECT_LT(store.bytesWritten, 2 * answer.size()) << sizes[round];

        cache.remove("section-1");
        cache.time += 10;
        EXPECT_EQ(cache.get("Nuvex_Popular"), "");
        EXPECT_EQ(store.deleted, (std::vector<std::string>{entryKey("section-1").text(), entryKey("Nuvex_Popular").text()}))
            << sizes[round];
        EXPECT_EQ(store.written.size(), 1u) << "a delete writes no other entry";
        EXPECT_EQ(storedEntries().size(), size_t(sizes[round] - 1)) << sizes[round];
    }
    EXPECT_EQ(bytesPerPut[0], bytesPerPut[1]) << "the bytes of a put do not grow with the entries";
}

TEST_F(CatalogCacheTest, EntryKeysOfAnyTextAreStoredApartAndReadBack) {
    // Keys that end where another begins, hold the separator, or are empty.
    const std::vector<std::string> keys = {"", "a", "a.b", "a.", ".", "nvp", std::string("z\0y", 3), "\xc3\xa9t\xc3\xa9"};
    {
        ClockedCache writer;
        writer.time = std::time(nullptr);
        for (size_t i = 0; i < keys.size(); ++i)
            writer.put(keys[i], "value " + std::to_string(i), 1000);
    }
    EXPECT_EQ(storedEntries().size(), keys.size());
    CatalogCache loaded;
    EXPECT_EQ(loaded.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(loaded.get(keys[i]), "value " + std::to_string(i)) << i;
}

TEST_F(CatalogCacheTest, StoredValuesOfVersionsZeroAndOneReadAlikeAndAnEntryIsWrittenByteForByte) {
    for (const std::string& blob : {std::string(kVersion1, sizeof kVersion1 - 1), std::string(kVersion0, sizeof kVersion0 - 1)}) {
        clearStoredCache();
        storeCache(blob);
        CatalogCache cache;
        EXPECT_EQ(cache.get("k1"), "{\"a\":1}");
        EXPECT_EQ(cache.expiryOf("k1"), kExpiry1);
        EXPECT_EQ(cache.get("k2"), "v2");
        EXPECT_EQ(cache.expiryOf("k2"), kExpiry1 + 1);
    }
    // The fixture is what earlier versions wrote.
    EXPECT_EQ(earlierValue({{"k1", "{\"a\":1}", kExpiry1}, {"k2", "v2", kExpiry1 + 1}}),
              std::string(kVersion1, sizeof kVersion1 - 1));
    ClockedCache writer;
    writer.time = kExpiry1 - 100;
    writer.put("k1", "{\"a\":1}", 100);
    EXPECT_EQ(storedEntry("k1"), std::string(kEntryK1, sizeof kEntryK1 - 1));
}

TEST_F(CatalogCacheTest, AnEarlierVersionsValueIsTakenOverAndDeletedOnceItsEntriesAreStored) {
    const int64_t now = std::time(nullptr);
    storeCache(earlierValue({{"k1", "one", now + 1000}, {"k2", "old two", now + 1000}, {"gone", "x", now - 10}}));
    // An entry stored by this version wins over the earlier value's entry of its key.
    storeEntry({"k2", "new two", now + 1000});
    {
        CountingStore& store = reopenCountingStore();
        CatalogCache cache;
        EXPECT_EQ(cache.size(), 2u);
        EXPECT_EQ(cache.get("k1"), "one");
        EXPECT_EQ(cache.get("k2"), "new two");
        EXPECT_EQ(store.written, std::vector<std::string>{entryKey("k1").text()});
        ASSERT_FALSE(store.deleted.empty());
        EXPECT_EQ(store.deleted.back(), kEarlierKey.text()) << "deleted after the entries were stored";
    }
    EXPECT_EQ(storedCache(), "");
    reopenCountingStore();
    CatalogCache restarted;
    EXPECT_EQ(restarted.size(), 2u);
    EXPECT_EQ(restarted.get("k1"), "one");
    EXPECT_EQ(restarted.get("k2"), "new two");
}

TEST_F(CatalogCacheTest, AClientStoppedWhileTakingOverTheEarlierValueLosesNothing) {
    struct Case {
        const char* name;
        bool refuseWrites;  // stopped before the entries were stored
        bool dropPurges;    // stopped after, before the earlier value was deleted
    } cases[] = {{"entries not stored", true, false}, {"earlier value not deleted", false, true}};
    const int64_t now = std::time(nullptr);
    for (const Case& c : cases) {
        freshStore();
        const std::string earlier = earlierValue({{"k1", "one", now + 1000}, {"k2", "two", now + 1000}});
        storeCache(earlier);
        {
            CountingStore& stopping = reopenCountingStore();
            stopping.refuseWrites = c.refuseWrites;
            stopping.dropPurges = c.dropPurges;
            CatalogCache cache;
            EXPECT_EQ(cache.get("k1"), "one") << c.name;
            EXPECT_EQ(storedCache(), earlier) << c.name;
        }
        reopenCountingStore();
        {
            CatalogCache restarted;
            EXPECT_EQ(restarted.size(), 2u) << c.name;
            EXPECT_EQ(restarted.get("k1"), "one") << c.name;
            EXPECT_EQ(restarted.get("k2"), "two") << c.name;
        }
        EXPECT_EQ(storedCache(), "") << c.name;
        EXPECT_EQ(storedEntries().size(), 2u) << c.name;
    }
}

TEST_F(CatalogCacheTest, ADamagedStoredEntryIsPurgedAndTheOthersSurvive) {
    StorageItem other(entryKey("other"));
    other.writeObject(CatalogCache::CacheEntry{"other", "v", kExpiry1});
    const int64_t now = std::time(nullptr);
    const std::string valid = std::string(kEntryK1, sizeof kEntryK1 - 1);
    std::string hugeLength = valid;
    hugeLength.replace(hugeLength.find("k1") - 8, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", valid.substr(0, valid.size() - 3)},
        {"a length beyond the bytes", hugeLength},
        {"not an archive", "{\"k1\":\"v\"}"},
        {"empty", ""},
        {"another key's entry", std::string(other.data.begin(), other.data.end())},
    };
    for (const Case& c : cases) {
        freshStore();
        storeEntry({"a", "kept", now + 1000});
        storeEntry({"b", "kept too", now + 1000});
        storeBytes(entryKey("k1"), c.bytes);
        TestSupport::RecordCatcher records;
        CatalogCache cache;
        cache.put("put before", "p", 100);
        EXPECT_EQ(records.events(QStringLiteral("unable to de-serialize item")).size(), 1u) << c.name;
        EXPECT_EQ(cache.size(), 3u) << c.name;
        EXPECT_EQ(cache.get("a"), "kept") << c.name;
        EXPECT_EQ(cache.get("k1"), "") << c.name;
        EXPECT_EQ(storedEntries().count("k1"), 0u) << c.name << ": the damaged entry is gone";
        EXPECT_EQ(storedEntries().size(), 3u) << c.name;
    }
}

// Version 1 with the length of the key "k1" claiming far more than the bytes hold.
std::string withHugeKeyLength() {
    std::string bytes(kVersion1, sizeof kVersion1 - 1);
    bytes.replace(bytes.find("k1") - 8, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8));
    return bytes;
}

TEST_F(CatalogCacheTest, ADamagedEarlierValueIsPurgedAndTheCacheKeepsWhatItHeld) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", std::string(kVersion1, 60)},
        {"a length beyond the bytes", withHugeKeyLength()},
        {"not an archive", "{\"k1\":\"v\"}"},
    };
    for (const Case& c : cases) {
        clearStoredCache();
        storeCache(c.bytes);
        CatalogCache cache;
        EXPECT_EQ(cache.size(), 0u) << c.name;
        EXPECT_EQ(storedCache(), "") << c.name << ": the damaged value is gone";
        cache.put("k", "v", 100);
        CatalogCache reloaded;
        EXPECT_EQ(reloaded.get("k"), "v") << c.name;
    }
}

// Loads `bytes` as the value of earlier versions the way the browser process does at start, and
// says whether the cache took them: a value read is taken over (its entries still fresh stored as
// entries) and deleted; a value refused is logged once and purged, and the cache starts empty.
::testing::AssertionResult loadsOrIsPurged(const std::vector<char>& bytes, bool& read) {
    clearStoredCache();
    storeCache(std::string(bytes.begin(), bytes.end()));
    TestSupport::RecordCatcher records;
    CatalogCache cache;
    const size_t refusals = records.events(QStringLiteral("unable to de-serialize item")).size();
    const std::string stored = storedCache();
    const size_t entries = storedEntries().size();
    read = refusals == 0;
    if (read && stored.empty() && entries == cache.size())
        return ::testing::AssertionSuccess();
    if (refusals == 1 && stored.empty() && cache.size() == 0 && entries == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << refusals << " refusals, " << stored.size() << " bytes left stored, "
                                         << cache.size() << " entries, " << entries << " stored entries";
}

TEST_F(CatalogCacheTest, AStoredValueWithANodeReferenceToNothingIsPurgedInsteadOfCrashingTheStart) {
    // The null reference that ends the value's order of equal expiries, made to name a class
    // that is not the node class: the library's own loader crashed on each of these.
    const std::vector<char> valid(kVersion1, kVersion1 + sizeof kVersion1 - 1);
    struct Case {
        size_t offset;
        char to;
    } cases[] = {{valid.size() - 2, 0x00}, {valid.size() - 2, 0x7f}, {valid.size() - 1, 0x00}, {valid.size() - 1, 0x7f}};
    for (const Case& c : cases) {
        std::vector<char> bytes = valid;
        bytes[c.offset] = c.to;
        bool read = true;
        EXPECT_TRUE(loadsOrIsPurged(bytes, read)) << "byte " << c.offset << " to " << int(c.to);
        EXPECT_FALSE(read) << "byte " << c.offset << " to " << int(c.to);
    }
}

TEST_F(CatalogCacheTest, EveryEarlierValueWithOneByteChangedIsReadOrPurged) {
    // Equal expiries in an order their keys' hashes do not give, so that the value ends with
    // node references to check.
    const std::string bytes = earlierValue(
        {{"popular", "[1]", kExpiry1}, {"genres", "[1]", kExpiry1}, {"section-1", "[1]", kExpiry1}, {"section-2", "[1]", kExpiry1}});
    const std::vector<char> reordered(bytes.begin(), bytes.end());
    for (const std::vector<char>& valid : {std::vector<char>(kVersion1, kVersion1 + sizeof kVersion1 - 1),
                                          std::vector<char>(kVersion0, kVersion0 + sizeof kVersion0 - 1), reordered}) {
        size_t read = 0;
        for (const TestSupport::ByteChange& change : TestSupport::singleByteChanges(valid)) {
            bool wasRead = false;
            EXPECT_TRUE(loadsOrIsPurged(change.bytes, wasRead)) << change.name();
            read += wasRead;
        }
        EXPECT_GT(read, 0u) << "changes in the texts are read as other texts";
    }
}

}  // namespace
