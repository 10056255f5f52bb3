// The store after one of its tables is damaged, in each part a table has: what it serves, whether
// it takes writes again in the same run and the next (its compactions reach the damaged table), and
// what it logs.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <leveldb/db.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <functional>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "storage/StoreDamage.h"
#include "storage/VorlynEnv.h"
#include "support/DiskFullTold.h"
#include "support/SmallFileSystem.h"

namespace fs = std::filesystem;
using StorageFixture::bytesOf;
using StorageFixture::Damage;
using StorageFixture::kTableListDamages;
using StorageFixture::linesWith;
using StorageFixture::served;
using StorageFixture::TableListDamage;

namespace {

const std::string kKeptKey = "*.c.t.a.kept";
const std::string kDamagedKey = "*.c.t.damaged";
const std::string kGoneKey = "*.c.t.gone";
const std::string kKept(200, 'K');
const std::string kOld(200, 'O');
const std::string kNew(200, 'N');

// A key of the store's under "*.c.t." that nobody wrote.
std::string strangeKey(ValueStorage& store) {
    for (const std::string& key : store.keysWithPrefix("*.c.t."))
        if (key != kKeptKey && key != kDamagedKey && key != "*.c.t.logged" && key != "*.c.t.after")
            return key;
    return std::string();
}

// Writes `bytes` in values of 4000 bytes under one key, as a page's busy value is written over;
// answers how many writes were refused, of how many.
std::pair<int, int> writeOver(ValueStorage& store, uint64_t bytes) {
    int refused = 0;
    int writes = 0;
    for (uint64_t written = 0; written < bytes; written += 4000, ++writes)
        refused += store.put("*.c.u.passing", std::vector<char>(4000, 'p')) ? 0 : 1;
    return {refused, writes};
}

// The bytes of the files under `path`.
uint64_t bytesUnder(const fs::path& path) {
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

class DamagedStore : public ::testing::Test {
protected:
    std::string folder() const { return dir.path().toStdString() + "/Local Storage"; }

    // A store whose newest table holds the key's newer value alone, over a table that holds its
    // older value and a kept one; `withDeletion` adds the deletion of kGoneKey, stored below, to
    // the newest table.
    void makeStore(bool withDeletion = false) {
        std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kKeptKey, kKept).ok());
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kDamagedKey, kOld).ok());
        if (withDeletion) {
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kGoneKey, kOld).ok());
        }
        db->CompactRange(nullptr, nullptr);  // the older values go down a level
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kDamagedKey, kNew).ok());
        if (withDeletion) {
            ASSERT_TRUE(db->Delete(leveldb::WriteOptions(), kGoneKey).ok());
        }
        db.reset();
        { ValueStorage reopened(folder()); }  // the newer value goes into a table of its own
    }

    void damage(Damage kind) {
        const std::string table = StorageFixture::newestTable(folder());
        ASSERT_FALSE(table.empty());
        const std::string bytes = StorageFixture::readBytes(table);
        ASSERT_NE(bytes.find(kNew), std::string::npos) << "the newest table holds the newer value";
        ASSERT_EQ(bytes.find(kOld), std::string::npos) << "and not the older one";
        StorageFixture::damageTable(table, kind, kDamagedKey, kNew);
    }

    QTemporaryDir dir;
    Vorlyn::Fixture::LineCatcher log;
};

struct DamageCase {
    Damage kind;
    bool readFirst;  // the damaged key is read before the writes
};

class EachDamage : public DamagedStore, public ::testing::WithParamInterface<DamageCase> {};

// Whatever part of the newest table is damaged: the key's older value is never served nor brought
// back, no key nobody wrote shows, every write is taken in the same run and the next, and the
// damage is logged once, with leveldb's reason, as the store is rebuilt beside the damaged folder.
TEST_P(EachDamage, IsNeverServedAndTheStoreTakesWritesAgain) {
    const DamageCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeStore());
    ASSERT_NO_FATAL_FAILURE(damage(c.kind));

    std::string servedFirst = "(not read)";
    std::pair<int, int> refusedInRun;
    std::string servedAfter;
    std::string strange;
    bool freshTaken;
    {
        ValueStorage store(folder());
        if (c.readFirst) {
            servedFirst = served(store, kDamagedKey);
            EXPECT_EQ(servedFirst, "(nothing)");
            EXPECT_FALSE(store.has(kDamagedKey));
        }
        EXPECT_EQ(served(store, kKeptKey), kKept);
        // Three compactions' worth.
        refusedInRun = writeOver(store, 3 * ValueStorage::kCompactAfterBytes);
        EXPECT_EQ(refusedInRun.first, 0) << "of " << refusedInRun.second;
        servedAfter = served(store, kDamagedKey);
        EXPECT_TRUE(servedAfter == "(nothing)" || servedAfter == kNew) << servedAfter.substr(0, 20);
        strange = strangeKey(store);
        EXPECT_EQ(strange, "");
        freshTaken = store.put(kDamagedKey, bytesOf("fresh"));
        EXPECT_TRUE(freshTaken);
        EXPECT_EQ(served(store, kDamagedKey), "fresh");
        EXPECT_TRUE(store.available());
    }  // the end waits for a compaction under way
    const int damagedLines = linesWith(log, "localStorageDamaged");
    const int rebuiltLines = linesWith(log, "localStorageRebuilt");
    EXPECT_EQ(damagedLines, 1) << log.lines.join('\n').toStdString();
    // leveldb's reason: a check failed, or a table cut short was read past its end.
    EXPECT_EQ(log.lines.filter(QRegularExpression(" : localStorageDamaged : .* reason = (Corruption|IO error)- ")).size(), 1);
    EXPECT_EQ(rebuiltLines, 1);
    EXPECT_EQ(linesWith(log, "localStorageUnavailable"), 0);
    EXPECT_TRUE(fs::is_directory(folder() + ".bad")) << "the damaged folder is kept for inspection";
    EXPECT_FALSE(fs::exists(folder() + ".new"));

    log.lines.clear();
    ValueStorage next(folder());
    const std::string servedNext = served(next, kDamagedKey);
    EXPECT_EQ(servedNext, "fresh");
    EXPECT_EQ(served(next, kKeptKey), kKept);
    const std::pair<int, int> refusedNext = writeOver(next, 2 * ValueStorage::kCompactAfterBytes);
    EXPECT_EQ(refusedNext.first, 0) << "of " << refusedNext.second;
    EXPECT_EQ(strangeKey(next), "");
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();

    // The figures, for the record of what each damage does.
    std::cout << "damage " << StorageFixture::nameOf(c.kind) << (c.readFirst ? ", read first" : "")
              << ": served " << servedFirst.substr(0, 10) << ", after the writes " << servedAfter.substr(0, 10)
              << ", refused " << refusedInRun.first << "/" << refusedInRun.second << " in the run (then "
              << (freshTaken ? "taken" : "refused") << "), "
              << refusedNext.first << "/" << refusedNext.second << " in the next; strange key '" << strange
              << "'; logged damaged " << damagedLines << ", rebuilt " << rebuiltLines << std::endl;
}

std::vector<DamageCase> everyDamage() {
    std::vector<DamageCase> cases;
    for (const Damage kind : {Damage::Value, Damage::Key, Damage::DataBlock, Damage::BlockType, Damage::RestartArray,
                              Damage::Index, Damage::Footer, Damage::Truncated})
        for (const bool readFirst : {true, false})
            cases.push_back({kind, readFirst});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(DamagedStore, EachDamage, ::testing::ValuesIn(everyDamage()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             std::string name;
                             for (const char ch : std::string(StorageFixture::nameOf(info.param.kind)))
                                 if (ch != ' ')
                                     name += ch;
                             return name + (info.param.readFirst ? "ReadFirst" : "");
                         });

// The rebuild replaces the database under readers on other threads, as the lyrics cache reads it on
// the toolkit's pool: each read gets the kept value, before the rebuild or after it.
TEST_F(DamagedStore, ReadersOnOtherThreadsReadOnThroughARebuild) {
    ASSERT_NO_FATAL_FAILURE(makeStore());
    ASSERT_NO_FATAL_FAILURE(damage(Damage::BlockType));
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::pair<int, int> refused;
    {
        ValueStorage store(folder());
        // Read here first, so that the readers find its purge and log nothing beside the rebuild.
        EXPECT_EQ(served(store, kDamagedKey), "(nothing)");
        std::atomic<bool> writing{true};
        std::vector<std::thread> readers;
        for (int i = 0; i < 3; ++i)
            readers.emplace_back([&] {
                while (writing.load()) {
                    wrong += served(store, kKeptKey) == kKept ? 0 : 1;
                    wrong += served(store, kDamagedKey) == kOld ? 1 : 0;
                    ++reads;
                }
            });
        // On a loaded machine the writes could end before a reader ran at all.
        while (reads.load() < 3)
            std::this_thread::yield();
        refused = writeOver(store, 3 * ValueStorage::kCompactAfterBytes);
        writing = false;
        for (std::thread& reader : readers)
            reader.join();
    }  // the end waits for a compaction under way
    EXPECT_EQ(refused.first, 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(linesWith(log, "localStorageRebuilt"), 1) << log.lines.join('\n').toStdString();
}

// leveldb's own compaction (four tables in its top level start one, as the store opens) meets the
// damage before any of the store's: it fails, and leveldb refuses every later write with its error.
// The first write refused has the store rebuilt, and is made again in it.
TEST_F(DamagedStore, AWriteRefusedAfterLeveldbsOwnCompactionFailedIsMadeAgainInTheRebuiltStore) {
    // Each opening puts what the one before wrote into a table of the top level, which three
    // tables leave below leveldb's bound for a compaction: the third holds the newer value alone.
    const std::vector<std::vector<std::pair<std::string, std::string>>> rounds = {
        {{kKeptKey, kKept}, {kDamagedKey, kOld}, {"*.c.t.0", "0"}, {"*.c.t.z", "z"}},
        {{kKeptKey, kKept}, {kDamagedKey, kOld}, {"*.c.t.0", "0"}, {"*.c.t.z", "z"}},
        {{kDamagedKey, kNew}},
        {{"*.c.t.z", "z"}},  // left in the write log, for the store's opening to put into the fourth
    };
    for (const auto& round : rounds) {
        std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
        ASSERT_TRUE(db);
        for (const auto& [key, value] : round)
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), key, value).ok());
    }
    ASSERT_NO_FATAL_FAILURE(damage(Damage::BlockType));

    ValueStorage store(folder());
    // Writes of a byte each, far below what starts a compaction of the store's own, until leveldb's
    // has failed and the store is rebuilt.
    int refused = 0;
    uint64_t writes = 0;
    while (writes < ValueStorage::kCompactAfterBytes - 1024 && (writes % 256 || !log.any(" : localStorageRebuilt : "))) {
        refused += store.put("p", {}) ? 0 : 1;
        ++writes;
    }
    EXPECT_EQ(refused, 0) << "of " << writes;
    ASSERT_EQ(linesWith(log, "localStorageRebuilt"), 1) << writes << " writes\n" << log.lines.join('\n').toStdString();
    EXPECT_EQ(linesWith(log, "localStorageDamaged"), 1);
    EXPECT_EQ(served(store, kDamagedKey), "(nothing)");
    EXPECT_EQ(served(store, kKeptKey), kKept);
    EXPECT_TRUE(store.put(kDamagedKey, bytesOf("fresh")));
    EXPECT_EQ(served(store, kDamagedKey), "fresh");
}

// The checked open would refuse a write log with a damaged record; the store opens as it always
// did, without that record, and keeps the rest.
TEST_F(DamagedStore, AWriteLogWithADamagedRecordStillOpens) {
    const std::string lost(300, 'L');
    {
        ValueStorage store(folder());
        ASSERT_TRUE(store.put(kKeptKey, bytesOf(kKept)));
        ASSERT_TRUE(store.put(kDamagedKey, bytesOf(lost)));
    }
    fs::path logFile;
    for (const auto& entry : fs::directory_iterator(folder()))
        if (entry.path().extension() == ".log" && fs::file_size(entry.path()) > 0)
            logFile = entry.path();
    ASSERT_FALSE(logFile.empty());
    std::string bytes = StorageFixture::readBytes(logFile);
    const size_t at = bytes.find(lost);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'X';
    StorageFixture::writeBytes(logFile, bytes);

    ValueStorage store(folder());
    EXPECT_EQ(served(store, kKeptKey), kKept);
    EXPECT_EQ(served(store, kDamagedKey), "(nothing)");
    EXPECT_TRUE(store.put(kDamagedKey, bytesOf("fresh")));
    EXPECT_EQ(served(store, kDamagedKey), "fresh");
}

}  // namespace

// A store leveldb cannot open, for damage to a file that names its tables (CURRENT, MANIFEST),
// while the tables and the write log still hold all that was stored: it opens repaired, with the
// newest value of every key, a deleted key still deleted and what only the log held; the damaged
// folder is kept beside it, and the next run opens it as it is. The store used to start empty.
TEST_F(DamagedStore, AStoreWhoseTablesAreNamedByADamagedFileOpensWithAllItHeld) {
    for (const TableListDamage& c : kTableListDamages) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path().toStdString());
        fs::create_directories(dir.path().toStdString());
        log.lines.clear();
        makeStore();
        {
            ValueStorage store(folder());
            ASSERT_TRUE(store.put("*.c.t.gone", bytesOf("deleted")));
            ASSERT_TRUE(store.remove("*.c.t.gone"));
            ASSERT_TRUE(store.put("*.c.t.logged", bytesOf("in the log alone")));
        }
        const std::string table = fs::path(StorageFixture::newestTable(folder())).filename().string();
        c.apply(folder());

        {
            ValueStorage store(folder());
            EXPECT_EQ(served(store, kKeptKey), kKept);
            EXPECT_EQ(served(store, kDamagedKey), kNew);
            EXPECT_EQ(served(store, "*.c.t.gone"), "(nothing)");
            EXPECT_EQ(served(store, "*.c.t.logged"), "in the log alone");
            EXPECT_TRUE(store.put("*.c.t.after", bytesOf("taken")));
        }
        EXPECT_EQ(linesWith(log, "localStorageDamaged"), 1) << log.lines.join('\n').toStdString();
        EXPECT_EQ(log.lines.filter(QRegularExpression(" : localStorageRebuilt : .*kept = 3 ")).size(), 1)
            << log.lines.join('\n').toStdString();
        EXPECT_TRUE(fs::exists(folder() + ".bad/" + table)) << "the damaged folder is kept";
        EXPECT_FALSE(fs::exists(folder() + ".new"));
        EXPECT_FALSE(fs::exists(folder() + "/lost"));

        log.lines.clear();
        ValueStorage next(folder());
        EXPECT_EQ(served(next, "*.c.t.after"), "taken");
        EXPECT_EQ(served(next, kDamagedKey), kNew);
        EXPECT_EQ(linesWith(log, "localStorageDamaged"), 0);
    }
}

// Damage to the table list and to the newest table at once, as a power loss leaves them: the store
// opens (leveldb's own repair stopped the process on a table it read as empty), and serves no
// older value of a key, no deleted key and no key nobody wrote; what a write log holds that is
// newer than the damaged table is kept. The figures of each pair are printed.
class TableListAndTableDamage : public DamagedStore, public ::testing::WithParamInterface<Damage> {};

TEST_P(TableListAndTableDamage, NothingOlderOrDeletedIsServedAndTheStoreOpens) {
    const Damage kind = GetParam();
    for (const TableListDamage& c : kTableListDamages) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path().toStdString());
        fs::create_directories(dir.path().toStdString());
        log.lines.clear();
        ASSERT_NO_FATAL_FAILURE(makeStore(true));
        {
            ValueStorage store(folder());
            ASSERT_TRUE(store.put("*.c.t.logged", bytesOf("in the log alone")));
        }
        ASSERT_NO_FATAL_FAILURE(damage(kind));
        c.apply(folder());

        std::string damagedServed, keptServed;
        {
            ValueStorage store(folder());
            damagedServed = served(store, kDamagedKey);
            keptServed = served(store, kKeptKey);
            EXPECT_TRUE(damagedServed == kNew || damagedServed == "(nothing)") << damagedServed.substr(0, 20);
            // Outside the damaged table's range, which the MANIFEST gives, and the table list alone
            // does not.
            if (c.manifestWhole) {
                EXPECT_EQ(keptServed, kKept);
            } else {
                EXPECT_TRUE(keptServed == kKept || keptServed == "(nothing)") << keptServed.substr(0, 20);
            }
            EXPECT_EQ(served(store, kGoneKey), "(nothing)");
            EXPECT_EQ(served(store, "*.c.t.logged"), "in the log alone");
            EXPECT_EQ(strangeKey(store), "");
            EXPECT_TRUE(store.put("*.c.t.after", bytesOf("taken")));
        }
        EXPECT_EQ(linesWith(log, "localStorageDamaged"), 1) << log.lines.join('\n').toStdString();
        EXPECT_EQ(linesWith(log, "localStorageRebuilt"), 1) << log.lines.join('\n').toStdString();
        EXPECT_TRUE(fs::is_directory(folder() + ".bad"));
        EXPECT_FALSE(fs::exists(folder() + ".new"));

        log.lines.clear();
        ValueStorage next(folder());
        EXPECT_EQ(served(next, kDamagedKey), damagedServed);
        EXPECT_EQ(served(next, kGoneKey), "(nothing)");
        EXPECT_EQ(served(next, "*.c.t.after"), "taken");
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
        std::cout << StorageFixture::nameOf(kind) << ", " << c.what << ": served newer " << (damagedServed == kNew)
                  << ", kept " << (keptServed == kKept) << ", set aside " << bytesUnder(folder() + ".bad")
                  << " bytes" << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P(DamagedStore, TableListAndTableDamage,
                         ::testing::Values(Damage::Value, Damage::Key, Damage::DataBlock, Damage::BlockType,
                                           Damage::RestartArray, Damage::Index, Damage::Footer, Damage::Truncated),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             std::string name;
                             for (const char ch : std::string(StorageFixture::nameOf(info.param)))
                                 if (ch != ' ')
                                     name += ch;
                             return name;
                         });

// A changed byte in one block of a table of several, and a block of the same table that does not
// parse, with the table list damaged: no value is served but as it was written (leveldb's repair
// rewrote such a table, the changed byte under a fresh checksum); the keys of the other blocks are
// kept.
TEST_F(DamagedStore, AChangedByteInATableOfSeveralBlocksIsNeverServed) {
    const auto valueOf = [](int i) { return std::string(200, static_cast<char>('A' + i % 26)) + std::to_string(i); };
    const auto keyOf = [](int i) {
        const std::string number = std::to_string(1000 + i);
        return "*.c.t.k" + number;
    };
    for (const TableListDamage& c : kTableListDamages) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path().toStdString());
        fs::create_directories(dir.path().toStdString());
        {
            std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
            ASSERT_TRUE(db);
            for (int i = 0; i < 100; ++i)
                ASSERT_TRUE(db->Put(leveldb::WriteOptions(), keyOf(i), valueOf(i)).ok());
            db->CompactRange(nullptr, nullptr);
        }
        const std::string table = StorageFixture::newestTable(folder());
        std::string bytes = StorageFixture::readBytes(table);
        const size_t at = bytes.find(valueOf(50));
        ASSERT_NE(at, std::string::npos);
        ASSERT_GT(at, StorageFixture::firstDataBlock(bytes).size) << "not in the first block";
        bytes[at + 100] ^= 0x01;
        const StorageFixture::BlockHandle first = StorageFixture::firstDataBlock(bytes);
        bytes[first.offset + first.size] = 0x7f;  // its type
        StorageFixture::writeBytes(table, bytes);
        c.apply(folder());

        ValueStorage store(folder());
        int kept = 0;
        for (int i = 0; i < 100; ++i) {
            const std::string read = served(store, keyOf(i));
            EXPECT_TRUE(read == valueOf(i) || read == "(nothing)") << keyOf(i) << ": " << read;
            kept += read == valueOf(i) ? 1 : 0;
        }
        EXPECT_EQ(served(store, keyOf(50)), "(nothing)");
        EXPECT_EQ(served(store, keyOf(0)), "(nothing)");
        EXPECT_GE(kept, 50);
        std::cout << "a changed byte in one of several blocks, " << c.what << ": kept " << kept << " of 100"
                  << std::endl;
    }
}

// A full disk at an open that needs the repair is not damage: the store is unavailable for this
// run, its folder left as it was with nothing set aside, and once there is room the next open
// repairs it with every value.
TEST_F(DamagedStore, AFullDiskAtTheRepairKeepsTheStoreForTheNextOpen) {
    const std::string disk = dir.path().toStdString() + "/disk";
    Vorlyn::Fixture::SmallFileSystem small(disk, "4m");
    ASSERT_TRUE(small.problem().empty()) << small.problem();
    const std::string store = disk + "/Local Storage";
    {
        ValueStorage filled(store);
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(filled.put("*.c.t.v" + std::to_string(i), std::vector<char>(2000, 'v')));
    }
    StorageFixture::writeBytes(store + "/CURRENT", "garbage");
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator(disk))
        before.push_back(entry.path().filename().string());
    const uint64_t bytesBefore = bytesUnder(store);
    ASSERT_TRUE(small.fill()) << small.problem();

    bool corruption = true;
    EXPECT_THROW(
        {
            try {
                ValueStorage full(store);
            } catch (const ValueStorage::OpenError& e) {
                corruption = e.corruption();
                throw;
            }
        },
        ValueStorage::OpenError);
    EXPECT_FALSE(corruption) << "a corruption would have the caller start the store empty";
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(disk))
        if (entry.path().filename() != "filler")
            after.push_back(entry.path().filename().string());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "nothing set aside, nothing left behind";
    EXPECT_EQ(bytesUnder(store), bytesBefore);

    small.empty();
    ValueStorage roomy(store);
    int kept = 0;
    for (int i = 0; i < 400; ++i)
        kept += served(roomy, "*.c.t.v" + std::to_string(i)) == std::string(2000, 'v') ? 1 : 0;
    EXPECT_EQ(kept, 400);
}

// Copies set aside by earlier runs, as many as have names: a damaged start still opens the store,
// and only its own copy stays beside it.
TEST_F(DamagedStore, CopiesSetAsideBeforeNeverStopTheStore) {
    ASSERT_NO_FATAL_FAILURE(makeStore());
    // The copy kept before, and the numbered copies earlier versions kept, under every name they used.
    for (int copy = 0; copy < 100; ++copy) {
        const std::string kept = folder() + (copy == 0 ? ".bad" : ".bad-" + std::to_string(copy));
        fs::create_directories(kept);
        StorageFixture::writeBytes(kept + "/000005.ldb", std::string(1000, 'x'));
    }
    StorageFixture::writeBytes(folder() + "/CURRENT", "garbage");

    ValueStorage store(folder());
    EXPECT_EQ(served(store, kDamagedKey), kNew);
    EXPECT_EQ(served(store, kKeptKey), kKept);
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(dir.path().toStdString()))
        if (entry.path().filename().string().rfind("Local Storage.bad", 0) == 0)
            copies.push_back(entry.path().filename().string());
    EXPECT_EQ(copies, std::vector<std::string>{"Local Storage.bad"});
    EXPECT_EQ(StorageFixture::readBytes(folder() + ".bad/CURRENT"), "garbage") << "the newest copy is kept";
}

// A second opener while the store is rebuilt in the same run finds it held throughout, also while
// the rebuild has closed the damaged database and swaps the folders; every acknowledged write stays.
TEST_F(DamagedStore, ASecondOpenerIsRefusedThroughoutARebuild) {
    ASSERT_NO_FATAL_FAILURE(makeStore());
    ASSERT_NO_FATAL_FAILURE(damage(Damage::BlockType));
    std::promise<void> rebuilt;
    std::future<void> rebuiltSeen = rebuilt.get_future();
    std::atomic<bool> told{false};
    const QMetaObject::Connection watch =
        QObject::connect(&Vorlyn::Logging::instance(), &Vorlyn::Logging::log, [&](const QString& line) {
            if (line.contains(" : localStorageRebuilt : ") && !told.exchange(true))
                rebuilt.set_value();
        });
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::atomic<int> tries{0};
    {
        ValueStorage store(folder());
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(store.put("*.c.t.acked" + std::to_string(i), bytesOf("acked")));
        std::thread second([&] {
            while (!stop.load()) {
                ++tries;
                try {
                    ValueStorage other(folder());
                    ++opened;
                    other.put("*.c.t.acked0", bytesOf("from the second"));
                } catch (const ValueStorage::OpenError&) {
                }
            }
        });
        const std::pair<int, int> refused = writeOver(store, 3 * ValueStorage::kCompactAfterBytes);
        const bool seen = rebuiltSeen.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
        stop = true;
        second.join();
        QObject::disconnect(watch);
        ASSERT_TRUE(seen) << log.lines.join('\n').toStdString();
        EXPECT_EQ(refused.first, 0);
    }
    EXPECT_EQ(opened.load(), 0) << "of " << tries.load();
    ValueStorage after(folder());
    int kept = 0;
    for (int i = 0; i < 300; ++i)
        kept += served(after, "*.c.t.acked" + std::to_string(i)) == "acked" ? 1 : 0;
    EXPECT_EQ(kept, 300);
}

// Nothing of the damaged store can be repaired: the store starts empty and takes writes, the
// damaged folder kept beside it.
TEST_F(DamagedStore, AStoreThatCannotBeRepairedStartsEmptyBesideIt) {
    fs::create_directories(folder());
    StorageFixture::writeBytes(folder() + "/CURRENT", "garbage");
    StorageFixture::writeBytes(folder() + "/000005.ldb", "not a table");
    ValueStorage store(folder());
    EXPECT_TRUE(store.keysWithPrefix("").empty());
    EXPECT_TRUE(store.put(kKeptKey, bytesOf(kKept)));
    EXPECT_EQ(served(store, kKeptKey), kKept);
    EXPECT_TRUE(fs::exists(folder() + ".bad/000005.ldb"));
    EXPECT_EQ(linesWith(log, "localStorageDamaged"), 1) << log.lines.join('\n').toStdString();
}

// A full disk refuses the page's writes, and fails the compaction they start: leveldb keeps that
// error and refused every later write with it, after room was made too, until the next start. Once
// there is room the store takes writes again, in the same run, and what it held before stays.
TEST_F(DamagedStore, WritesRefusedOnAFullDiskAreTakenAgainOnceThereIsRoom) {
    const std::string disk = dir.path().toStdString() + "/disk";
    Vorlyn::Fixture::SmallFileSystem small(disk, "4m");
    ASSERT_TRUE(small.problem().empty()) << small.problem();
    // The compaction's failure is logged on its own thread: seen there.
    std::atomic<bool> compactionFailed{false};
    const QMetaObject::Connection watch =
        QObject::connect(&Vorlyn::Logging::instance(), &Vorlyn::Logging::log, [&](const QString& line) {
            if (line.contains(" : localStorageCompactionFailed : "))
                compactionFailed = true;
        });
    ValueStorage store(disk + "/Local Storage");
    ASSERT_TRUE(store.put(kKeptKey, bytesOf(kKept)));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(store.put("*.c.u.held" + std::to_string(i), std::vector<char>(4000, 'h')));
    ASSERT_TRUE(small.fill()) << small.problem();

    // A mebibyte of writes, refused, starts a compaction, which cannot write its table.
    const auto [refused, writes] = writeOver(store, ValueStorage::kCompactAfterBytes + 8000);
    EXPECT_GT(refused, 0) << "of " << writes;
    for (int i = 0; i < 6000 && !compactionFailed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QObject::disconnect(watch);
    ASSERT_TRUE(compactionFailed) << log.lines.join('\n').toStdString();
    EXPECT_FALSE(store.put("*.c.t.while-full", bytesOf("refused")));
    EXPECT_EQ(served(store, kKeptKey), kKept);

    small.empty();
    // A reopening comes at most once a second: the first writes may still meet the kept error.
    bool taken = false;
    for (int i = 0; i < 50 && !taken; ++i) {
        taken = store.put("*.c.t.after", bytesOf("taken"));
        if (!taken)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(taken) << log.lines.join('\n').toStdString();
    EXPECT_EQ(served(store, "*.c.t.after"), "taken");
    EXPECT_EQ(served(store, kKeptKey), kKept);
    EXPECT_EQ(served(store, "*.c.u.held49"), std::string(4000, 'h'));
    EXPECT_TRUE(store.put("*.c.t.then", bytesOf("taken too")));
    EXPECT_EQ(linesWith(log, "localStorageReopened"), 1) << log.lines.join('\n').toStdString();
    EXPECT_EQ(linesWith(log, "localStorageDamaged"), 0) << log.lines.join('\n').toStdString();
}

// A write the full disk refuses is told to the person, once for the run however many follow; the
// store stays as it was. The refusals used to reach nobody but the log, which the same disk refuses.
TEST_F(DamagedStore, WritesAFullDiskRefusesAreToldToThePersonOnce) {
    const std::string disk = dir.path().toStdString() + "/disk";
    Vorlyn::Fixture::SmallFileSystem small(disk, "4m");
    ASSERT_TRUE(small.problem().empty()) << small.problem();
    Vorlyn::Fixture::DiskFullTold told;
    ValueStorage store(disk + "/Local Storage");
    ASSERT_TRUE(store.put(kKeptKey, bytesOf(kKept)));
    ASSERT_TRUE(small.fill()) << small.problem();

    int refused = 0;
    for (int i = 0; i < 100 && refused < 3; ++i)
        refused += !store.put("*.c.t.full" + std::to_string(i), std::vector<char>(4000, 'f'));
    ASSERT_EQ(refused, 3);
    ASSERT_EQ(told.paths().size(), 1) << told.paths().join('\n').toStdString();
    EXPECT_TRUE(told.paths().front().startsWith(QString::fromStdString(disk + "/Local Storage/")))
        << told.paths().front().toStdString();
    EXPECT_EQ(served(store, kKeptKey), kKept);
}
