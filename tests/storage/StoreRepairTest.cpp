// The repair of a store whose table list is lost, where a crash left files beside the tables it
// names (an output cut short, the inputs of a compaction), and the writes leveldb drops from a
// damaged write log, through the repair and through the ordinary open.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storage/StoreDamage.h"
#include "storage/VorlynEnv.h"

namespace fs = std::filesystem;
using StorageFixture::bytesOf;
using StorageFixture::kTableListDamages;
using StorageFixture::linesWith;
using StorageFixture::served;
using StorageFixture::TableListDamage;

namespace {

class StoreRepair : public ::testing::Test {
protected:
    std::string folder() const { return dir.path().toStdString() + "/Local Storage"; }

    // Starts the next case afresh.
    void clear() {
        fs::remove_all(dir.path().toStdString());
        fs::create_directories(dir.path().toStdString());
        log.lines.clear();
    }

    std::string logText() const { return log.lines.join('\n').toStdString(); }
    // The lines logged for `event` that hold `fields`, as a line spells them ("name = value , ...").
    int logged(const char* event, const std::string& fields) const {
        const QStringList lines = log.lines.filter(QString::fromLatin1(" : ") + event + " : ");
        return lines.filter(QString::fromStdString(fields)).size();
    }

    // Writes `count` numbered values of `kind` with leveldb itself, and compacts the store when
    // `compacted` (into one table below the top level); otherwise they stay in the write log.
    void putNumbered(int count, char kind, bool compacted);

    QTemporaryDir dir;
    Vorlyn::Fixture::LineCatcher log;
};

// The table files of `folder` by number.
std::map<uint64_t, fs::path> tablesOf(const std::string& folder) {
    std::map<uint64_t, fs::path> tables;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".ldb")
            tables[std::stoull(entry.path().stem().string())] = entry.path();
    return tables;
}

// A table file of `folder` under a number above every file's, as leveldb names the table it writes.
fs::path nextTableName(const std::string& folder) {
    uint64_t newest = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string stem = entry.path().stem().string();
        if (!stem.empty() && stem.find_first_not_of("0123456789") == std::string::npos)
            newest = std::max<uint64_t>(newest, std::stoull(stem));
    }
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.ldb", static_cast<unsigned long long>(newest + 1));
    return fs::path(folder) / name;
}

std::string numberedKey(int i) { return "*.c.r.k" + std::to_string(10000 + i); }
std::string numberedValue(int i, char kind) { return std::string(300, kind) + std::to_string(i); }

void StoreRepair::putNumbered(int count, char kind, bool compacted) {
    std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
    ASSERT_TRUE(db);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), numberedKey(i), numberedValue(i, kind)).ok());
    if (compacted)
        db->CompactRange(nullptr, nullptr);
}

// What a crash leaves of a compaction's or a flush's output: its first blocks, or only part of the
// first, no footer, under a number above every file's. It hides nothing: what it would have held
// stands in its inputs, with the same sequence numbers. The repair took every key as possibly newer
// in it and left every one out, the store starting empty; so it still did for an output cut within
// its first block, no block of which reads whole.
TEST_F(StoreRepair, AnOutputCutShortBesideItsInputsHidesNothing) {
    struct Cut {
        const char* what;
        size_t (*length)(const std::string& table);
    };
    static const Cut kCuts[] = {
        {"half its blocks", [](const std::string& table) { return table.size() / 2; }},
        // As a killed writer's write of a page ends: entries whole, then part of one.
        {"part of its first block", [](const std::string&) -> size_t { return 1000; }},
        // A block is written before its trailer (its type and checksum). The second block starts
        // with a key written whole, after three lengths of four bytes in all; the first block
        // holds fewer keys than leveldb writes whole within a block.
        {"its first block without the trailer",
         [](const std::string& table) { return table.find(numberedKey(0).substr(0, 8), 8) - 4 - 5; }},
    };
    for (const TableListDamage& c : kTableListDamages) {
        for (const Cut& cut : kCuts) {
            SCOPED_TRACE(std::string(c.what) + ", the output cut to " + cut.what);
            clear();
            ASSERT_NO_FATAL_FAILURE(putNumbered(2000, 'v', true));
            const std::string newest = tablesOf(folder()).rbegin()->second.string();
            const std::string bytes = StorageFixture::readBytes(newest);
            const size_t length = cut.length(bytes);
            ASSERT_LT(length, bytes.size());
            StorageFixture::writeBytes(nextTableName(folder()), bytes.substr(0, length));
            c.apply(folder());

            ValueStorage store(folder());
            int kept = 0;
            for (int i = 0; i < 2000; ++i)
                kept += served(store, numberedKey(i)) == numberedValue(i, 'v') ? 1 : 0;
            EXPECT_EQ(kept, 2000);
            EXPECT_EQ(linesWith(log, "localStorageValueUnreadable"), 0) << logText();
            EXPECT_EQ(linesWith(log, "localStorageRebuilt"), 1) << logText();
        }
    }
}

// A committed table cut short by damage, its entries in no other file: it may hide a newer entry
// of a key above its last whole block, and only there. Below, its keys keep their newer values;
// above, a key is left out rather than served with its older value. The repair from the tables
// left every key out.
TEST_F(StoreRepair, ATableCutShortByDamageHidesOnlyWhatLiesAboveItsLastWholeBlock) {
    for (const TableListDamage& c : kTableListDamages) {
        SCOPED_TRACE(c.what);
        clear();
        ASSERT_NO_FATAL_FAILURE(putNumbered(400, 'o', true));
        // Opened again, the store puts the newer values into a table of their own above the older.
        ASSERT_NO_FATAL_FAILURE(putNumbered(400, 'n', false));
        { std::unique_ptr<leveldb::DB> flushed = StorageFixture::openLeveldb(folder()); }
        const std::map<uint64_t, fs::path> tables = tablesOf(folder());
        ASSERT_EQ(tables.size(), 2u);
        const std::string newer = tables.rbegin()->second.string();
        const std::string bytes = StorageFixture::readBytes(newer);
        ASSERT_NE(bytes.find(numberedValue(0, 'n')), std::string::npos);
        StorageFixture::writeBytes(newer, bytes.substr(0, bytes.size() / 2));
        c.apply(folder());

        ValueStorage store(folder());
        int newerServed = 0, leftOut = 0;
        for (int i = 0; i < 400; ++i) {
            const std::string read = served(store, numberedKey(i));
            EXPECT_NE(read, numberedValue(i, 'o')) << numberedKey(i) << ": its older value";
            newerServed += read == numberedValue(i, 'n') ? 1 : 0;
            leftOut += read == "(nothing)" ? 1 : 0;
            // What a half keeps is a run of keys from the first.
            if (i > 0 && read == numberedValue(i, 'n')) {
                EXPECT_EQ(served(store, numberedKey(i - 1)), numberedValue(i - 1, 'n')) << numberedKey(i);
            }
        }
        EXPECT_EQ(newerServed + leftOut, 400);
        EXPECT_EQ(linesWith(log, "localStorageValueUnreadable"), leftOut) << logText();
        // A whole MANIFEST names the table and the keys it spans, and leveldb cannot open it: its
        // keys read as unreadable, and are left out.
        if (!c.manifestWhole) {
            EXPECT_GT(newerServed, 100);
            EXPECT_GT(leftOut, 100);
        }
    }
}

// The inputs of a compaction that a crash left in the folder while leveldb removed them, with the
// table list lost: a key the compaction dropped for its deletion is not brought back with its value
// from before (the repair served it again: the table that held its deletion was gone).
TEST_F(StoreRepair, ACompactionsLeftoverInputsBringNoDeletedKeyBack) {
    const std::string kBelow = "*.c.r.k10050-deleted";  // among the keys the compaction kept
    const std::string kAbove = "*.c.r.z-deleted";  // above every key the compaction kept
    const struct {
        const char* what;
        bool deletionsTableLeft;  // the compaction's input that held the deletions is left too
        int keysWrittenAgain;     // by that input, which the compaction kept
    } cases[] = {
        {"the input that deleted them is gone", false, 0},
        {"the input that deleted them, and gave a key kept, is gone", false, 1},
        {"both inputs are left", true, 0},
        // As a compaction a crash cut short leaves them: the older input's every entry was written
        // over, so none of it stands in the newer table.
        {"both inputs are left, the older one written over whole", true, 100},
    };
    for (const auto& leftover : cases) {
        for (const TableListDamage& c : kTableListDamages) {
            SCOPED_TRACE(std::string(leftover.what) + ", " + c.what);
            clear();
            const std::string aside = dir.path().toStdString() + "/aside";
            {
                std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
                ASSERT_TRUE(db);
                for (int i = 0; i < 100; ++i)
                    ASSERT_TRUE(db->Put(leveldb::WriteOptions(), numberedKey(i), numberedValue(i, 'v')).ok());
                ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kBelow, "deleted long ago").ok());
                ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kAbove, "deleted long ago").ok());
                db->CompactRange(nullptr, nullptr);
                ASSERT_TRUE(db->Delete(leveldb::WriteOptions(), kBelow).ok());
                ASSERT_TRUE(db->Delete(leveldb::WriteOptions(), kAbove).ok());
                for (int i = 0; i < leftover.keysWrittenAgain; ++i)
                    ASSERT_TRUE(db->Put(leveldb::WriteOptions(), numberedKey(i), numberedValue(i, 'w')).ok());
            }
            // The deletions go into a table of the top level as the store opens; the compaction
            // then merges it with the table below and drops them with the values they deleted.
            std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
            ASSERT_TRUE(db);
            const std::map<uint64_t, fs::path> inputs = tablesOf(folder());
            ASSERT_EQ(inputs.size(), 2u);
            fs::create_directories(aside);
            for (const auto& [number, file] : inputs)
                fs::create_hard_link(file, aside + "/" + file.filename().string());
            db->CompactRange(nullptr, nullptr);
            db.reset();
            ASSERT_EQ(tablesOf(folder()).size(), 1u);
            for (const auto& [number, file] : inputs)
                if (number == inputs.begin()->first || leftover.deletionsTableLeft)
                    fs::copy_file(aside + "/" + file.filename().string(), file);
            c.apply(folder());

            ValueStorage store(folder());
            EXPECT_EQ(served(store, kBelow), "(nothing)");
            if (leftover.deletionsTableLeft || leftover.keysWrittenAgain > 0) {
                EXPECT_EQ(served(store, kAbove), "(nothing)");
            }
            for (int i = 0; i < 100; ++i) {
                const bool writtenAgain = i < leftover.keysWrittenAgain;
                EXPECT_EQ(served(store, numberedKey(i)), numberedValue(i, writtenAgain ? 'w' : 'v'));
            }
            EXPECT_EQ(linesWith(log, "localStorageValueUnreadable"), 0) << logText();
        }
    }
}

// The tables of a store's every level, with overlapping ones in the top level and values written
// over and deleted across them, and its table list lost: the repair, which reads them merged by key,
// comes back with every key's newest value.
TEST_F(StoreRepair, AStoreOfManyTablesAcrossItsLevelsComesBackWithItsNewestValues) {
    constexpr int kKeys = 1500;
    std::map<std::string, std::string> held;
    {
        leveldb::Options options;
        options.create_if_missing = true;
        options.env = leveldb::VorlynEnv::instance();
        options.compression = leveldb::kNoCompression;
        // As small as leveldb takes them: many tables of each level.
        options.write_buffer_size = 64 * 1024;
        options.max_file_size = 1024 * 1024;
        leveldb::DB* opened = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(options, folder(), &opened).ok());
        std::unique_ptr<leveldb::DB> db(opened);
        std::mt19937 random(7);
        for (int n = 0; n < 4000; ++n) {
            const std::string key = numberedKey(int(random() % kKeys));
            if (random() % 8 == 0) {
                ASSERT_TRUE(db->Delete(leveldb::WriteOptions(), key).ok());
                held.erase(key);
            } else {
                held[key] = numberedValue(n, char('a' + n % 26)) + std::string(4000, 'x');
                ASSERT_TRUE(db->Put(leveldb::WriteOptions(), key, held[key]).ok());
            }
            if (n % 1000 == 999) {
                const std::string from = numberedKey(100), to = numberedKey(600);
                const leveldb::Slice begin(from), end(to);
                db->CompactRange(&begin, &end);
            }
        }
    }
    ASSERT_GT(tablesOf(folder()).size(), 4u);
    StorageFixture::kTableListDamages[4].apply(folder());  // the MANIFEST zeroed

    ValueStorage store(folder());
    int wrong = 0;
    for (int i = 0; i < kKeys; ++i) {
        const auto it = held.find(numberedKey(i));
        wrong += served(store, numberedKey(i)) == (it == held.end() ? "(nothing)" : it->second) ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(linesWith(log, "localStorageValueUnreadable"), 0) << logText();
}

// A write log with a damaged byte in a key's newer write, as the store's ordinary open replays it
// and as the repair does when the table list is lost too: leveldb drops that record and, with it,
// the rest of its block (a later write of another key). Neither key is served with its older value
// (they were, silently): each is left out and logged, and the dropped records are named. A key
// whose own bytes are damaged cannot be read: the record is told as not read whole, with the key
// as it reads, and the key keeps the older value the files hold.
TEST_F(StoreRepair, AWriteLeveldbDropsFromItsLogLeavesNoOlderValueBehind) {
    const std::string kNewer = "*.c.r.newer";
    const std::string kAfter = "*.c.r.after";
    const struct {
        const char* what;
        bool olderInTable;  // the older values lie in a table, not earlier in the log
        bool keyDamaged;    // the damaged byte is in the key rather than in the value
        bool tableListLost;
    } cases[] = {
        {"value damaged, older in the log", false, false, false},
        {"value damaged, older in a table", true, false, false},
        {"value damaged, older in the log, table list lost", false, false, true},
        {"value damaged, older in a table, table list lost", true, false, true},
        {"key damaged, older in a table", true, true, false},
        {"key damaged, older in a table, table list lost", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        {
            std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
            ASSERT_TRUE(db);
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "*.c.r.kept", "kept").ok());
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kNewer, numberedValue(1, 'o')).ok());
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kAfter, numberedValue(2, 'o')).ok());
        }
        if (c.olderInTable) {
            std::unique_ptr<leveldb::DB> flushed = StorageFixture::openLeveldb(folder());
        }
        fs::path logFile;
        {
            std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
            ASSERT_TRUE(db);
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kNewer, numberedValue(1, 'n')).ok());
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), kAfter, numberedValue(2, 'n')).ok());
        }
        std::string bytes;
        for (const auto& entry : fs::directory_iterator(folder())) {
            const std::string read = StorageFixture::readBytes(entry.path());
            if (entry.path().extension() == ".log" && read.find(numberedValue(1, 'n')) != std::string::npos) {
                logFile = entry.path();
                bytes = read;
            }
        }
        ASSERT_FALSE(logFile.empty());
        const size_t value = bytes.find(numberedValue(1, 'n'));
        const size_t key = bytes.rfind(kNewer, value);
        ASSERT_NE(key, std::string::npos);
        if (c.keyDamaged) {
            bytes[key + kNewer.size() - 3] = 'X';
        } else {
            bytes[value + 100] = 'X';
        }
        StorageFixture::writeBytes(logFile, bytes);
        if (c.tableListLost)
            StorageFixture::kTableListDamages[4].apply(folder());  // the MANIFEST zeroed

        {
            ValueStorage store(folder());
            EXPECT_EQ(served(store, "*.c.r.kept"), "kept");
            EXPECT_EQ(served(store, kAfter), "(nothing)") << "dropped with the rest of the block";
            if (c.keyDamaged) {
                EXPECT_EQ(served(store, kNewer), numberedValue(1, 'o')) << "a key that cannot be read";
            } else {
                EXPECT_EQ(served(store, kNewer), "(nothing)");
            }
        }
        std::string named = kNewer;
        if (c.keyDamaged)
            named[named.size() - 3] = 'X';
        EXPECT_EQ(logged("localStorageWriteDropped", "keys = " + named + " , keysWhole = false "), 1) << logText();
        EXPECT_EQ(logged("localStorageWriteDropped", "keys = " + kAfter + " , keysWhole = true "), 1) << logText();
        EXPECT_EQ(logged("localStorageValueUnreadable", "key = " + kAfter + " "), 1) << logText();
        EXPECT_EQ(logged("localStorageValueUnreadable", "key = " + kNewer + " "), c.keyDamaged ? 0 : 1) << logText();
    }
}

}  // namespace
