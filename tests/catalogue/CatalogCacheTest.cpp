// The response cache: freshness to the second, one entry per key, writes on put and on an
// expired read, the purge of a load, and its stored form (versions 0 and 1 read alike, version 1
// written byte for byte).
#include "ModelFixture.h"

#include <ctime>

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

// The stored value of the cache, or "" when none.
std::string storedCache() {
    std::string bytes;
    StorageImplHolder::instance().getValue(StorageKey("*", "NuvexCatalog", "Cache", "nvp"), [&](const StorageItem& item) {
        bytes.assign(item.data.begin(), item.data.end());
    });
    return bytes;
}

void storeCache(const std::string& bytes) {
    StorageItem item(StorageKey("*", "NuvexCatalog", "Cache", "nvp"), std::vector<char>(bytes.begin(), bytes.end()));
    StorageImplHolder::instance().setValue(item, [](const StorageKey&, bool) {});
}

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

class CatalogCacheTest : public ModelTestBase {};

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
        const std::string stored = storedCache();
        cache.time += c.readAt;
        EXPECT_EQ(cache.contains("k"), c.fresh) << c.name;
        EXPECT_EQ(cache.expiryOf("k"), c.fresh ? 1000 + int64_t(c.lifetime) : 0) << c.name;
        EXPECT_EQ(cache.get("k"), c.fresh ? "value" : "") << c.name;
        // An expired read drops the entry and writes the cache without it.
        EXPECT_EQ(cache.size(), c.fresh ? 1u : 0u) << c.name;
        EXPECT_EQ(storedCache() == stored, c.fresh) << c.name;
    }
}

TEST_F(CatalogCacheTest, APutReplacesTheValueAndExpiryOfItsKeyAndAnAbsentKeyWritesNothing) {
    ClockedCache cache;
    EXPECT_EQ(cache.expiryOf("k"), 0);
    EXPECT_EQ(storedCache(), "") << "a miss writes nothing";
    cache.put("k", "first", 100);
    cache.time = 1050;
    cache.put("k", "second", 10);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.get("k"), "second");
    EXPECT_EQ(cache.expiryOf("k"), 1060);
    cache.time = 1060;
    EXPECT_EQ(cache.get("k"), "") << "the second expiry holds, not the first";
}

TEST_F(CatalogCacheTest, ALoadDropsWhatExpiredAndKeepsTheStoredValueUntilTheNextWrite) {
    {
        ClockedCache writer;
        writer.time = std::time(nullptr) - 20;
        writer.put("old", "x", 10);  // expired 10 s ago
        writer.put("a", "y", 1000);
        writer.put("b", "z", 1000);
    }
    const std::string stored = storedCache();
    log.lines.clear();
    CatalogCache loaded;
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.get("a"), "y");
    const QStringList purged = log.lines.filter(QStringLiteral("purgeExpiredEntries"));
    ASSERT_EQ(purged.size(), 1) << log.lines.join("\n").toStdString();
    EXPECT_TRUE(purged[0].contains(QStringLiteral("numItems = 1"))) << purged[0].toStdString();
    EXPECT_EQ(storedCache(), stored);

    // The next write stores the purged entries; a load then finds nothing expired.
    loaded.put("c", "w", 1000);
    log.lines.clear();
    CatalogCache again;
    EXPECT_EQ(again.size(), 3u);
    EXPECT_TRUE(log.lines.filter(QStringLiteral("purgeExpiredEntries")).isEmpty());
}

TEST_F(CatalogCacheTest, StoredValuesOfVersionsZeroAndOneReadAlikeAndVersionOneIsWrittenByteForByte) {
    for (const std::string& blob : {std::string(kVersion1, sizeof kVersion1 - 1), std::string(kVersion0, sizeof kVersion0 - 1)}) {
        storeCache(blob);
        CatalogCache cache;
        EXPECT_EQ(cache.get("k1"), "{\"a\":1}");
        EXPECT_EQ(cache.expiryOf("k1"), kExpiry1);
        EXPECT_EQ(cache.get("k2"), "v2");
        EXPECT_EQ(cache.expiryOf("k2"), kExpiry1 + 1);
    }
    ClockedCache writer;
    writer.time = kExpiry1 - 100;
    writer.put("k1", "{\"a\":1}", 100);
    writer.put("k2", "v2", 101);
    EXPECT_EQ(storedCache(), std::string(kVersion1, sizeof kVersion1 - 1));
}

// Version 1 with the length of the key "k1" claiming far more than the bytes hold.
std::string withHugeKeyLength() {
    std::string bytes(kVersion1, sizeof kVersion1 - 1);
    bytes.replace(bytes.find("k1") - 8, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8));
    return bytes;
}

TEST_F(CatalogCacheTest, ADamagedStoredValueIsPurgedAndTheCacheKeepsWhatItHeld) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", std::string(kVersion1, 60)},
        {"a length beyond the bytes", withHugeKeyLength()},
        {"not an archive", "{\"k1\":\"v\"}"},
    };
    for (const Case& c : cases) {
        storeCache(c.bytes);
        CatalogCache cache;
        EXPECT_EQ(cache.size(), 0u) << c.name;
        EXPECT_EQ(storedCache(), "") << c.name << ": the damaged value is gone";
        cache.put("k", "v", 100);
        CatalogCache reloaded;
        EXPECT_EQ(reloaded.get("k"), "v") << c.name;
    }
}

// Loads `bytes` as the stored cache the way the browser process does at start, and says whether
// the cache took them: a value read stays stored; a value refused is logged once and purged, and
// the cache starts empty.
::testing::AssertionResult loadsOrIsPurged(const std::vector<char>& bytes, bool& read) {
    storeCache(std::string(bytes.begin(), bytes.end()));
    TestSupport::RecordCatcher records;
    CatalogCache cache;
    const size_t refusals = records.events(QStringLiteral("unable to de-serialize item")).size();
    const std::string stored = storedCache();
    read = refusals == 0;
    if (read && stored == std::string(bytes.begin(), bytes.end()))
        return ::testing::AssertionSuccess();
    if (refusals == 1 && stored.empty() && cache.size() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << refusals << " refusals, " << stored.size() << " bytes left stored, "
                                         << cache.size() << " entries";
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

TEST_F(CatalogCacheTest, EveryStoredValueWithOneByteChangedIsReadOrPurged) {
    // Equal expiries in an order their keys' hashes do not give, so that the value ends with
    // node references to check.
    std::vector<char> reordered;
    {
        ClockedCache writer;
        writer.time = kExpiry1 - 100;
        for (const char* key : {"popular", "genres", "section-1", "section-2"})
            writer.put(key, "[1]", 100);
        const std::string bytes = storedCache();
        reordered.assign(bytes.begin(), bytes.end());
    }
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
