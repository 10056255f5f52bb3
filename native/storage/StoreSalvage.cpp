#include "storage/StoreSalvage.h"

#include <leveldb/comparator.h>
#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/table.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "storage/VorlynEnv.h"

namespace StoreSalvage {

namespace {

namespace fs = std::filesystem;

// leveldb's entry in a table: the key, then eight bytes holding the sequence number above the
// entry's type (0 a deletion, 1 a value), least significant byte first.
constexpr size_t kTagBytes = 8;
constexpr uint64_t kMaxSequence = (uint64_t(1) << 56) - 1;
constexpr uint64_t kNoBound = std::numeric_limits<uint64_t>::max();

uint64_t tagOf(const leveldb::Slice& entryKey) {
    uint64_t tag = 0;
    for (size_t i = 0; i < kTagBytes; ++i)
        tag |= uint64_t(static_cast<unsigned char>(entryKey[entryKey.size() - kTagBytes + i])) << (8 * i);
    return tag;
}

// The order leveldb keeps a table's entries in: by key, the newest entry of a key first. A table
// records no order of its own; a seek in its index needs this one.
class EntryOrder : public leveldb::Comparator {
public:
    int Compare(const leveldb::Slice& a, const leveldb::Slice& b) const override {
        if (a.size() < kTagBytes || b.size() < kTagBytes)
            return a.compare(b);
        const int byKey = leveldb::Slice(a.data(), a.size() - kTagBytes)
                              .compare(leveldb::Slice(b.data(), b.size() - kTagBytes));
        if (byKey != 0)
            return byKey;
        const uint64_t tagA = tagOf(a);
        const uint64_t tagB = tagOf(b);
        return tagA > tagB ? -1 : tagA < tagB ? 1 : 0;
    }
    const char* Name() const override { return "leveldb.InternalKeyComparator"; }
    // Only for writing tables, which this order never does.
    void FindShortestSeparator(std::string*, const leveldb::Slice&) const override {}
    void FindShortSuccessor(std::string*) const override {}
};

const EntryOrder& entryOrder() {
    static const EntryOrder order;
    return order;
}

struct Newest {
    uint64_t sequence = 0;
    bool deleted = false;
    std::string value;
};

// A table opened, with the file it reads.
struct OpenedTable {
    std::unique_ptr<leveldb::RandomAccessFile> file;
    std::unique_ptr<leveldb::Table> table;
};

// A table or write log that does not read whole.
struct DamagedSource {
    uint64_t number = 0;
    leveldb::Status reason;
    // Null when its index cannot be read: then any key may lie in it.
    OpenedTable opened;
    // The newest sequence number it can hold.
    uint64_t bound = kNoBound;
};

class Salvage {
public:
    explicit Salvage(const fs::path& scratch) : m_scratch(scratch) {}

    // Reads the table `file` of `number` into the newest entries; a table that does not read whole
    // is kept as damaged, after what it still reads. `lowest` (when given) receives the oldest
    // sequence number read. Not OK only when the file cannot be opened at all.
    leveldb::Status readTable(const fs::path& file, uint64_t number, uint64_t* lowest);
    // Replays the write log `file` of `number` in a database of its own in the scratch folder, and
    // reads the tables it makes. Not OK when that cannot be written.
    leveldb::Status readLog(const fs::path& file, uint64_t number);
    // Hands what can be trusted to `keep`; `leftOut` is told of each key that cannot.
    leveldb::Status fill(const Keep& keep, const LeftOut& leftOut, Counts* counts);

private:
    // Whether `key`, whose newest readable entry is of `sequence`, may have a newer one in `damaged`.
    static bool mayBeNewerIn(const DamagedSource& damaged, const std::string& key, uint64_t sequence);
    void keep(const leveldb::Slice& entryKey, const leveldb::Slice& value);

    const fs::path m_scratch;
    std::map<std::string, Newest> m_newest;
    std::vector<DamagedSource> m_damaged;
    // The write logs' numbers, with the oldest sequence number of each that held anything.
    std::map<uint64_t, uint64_t> m_logsFrom;
};

void Salvage::keep(const leveldb::Slice& entryKey, const leveldb::Slice& value) {
    const uint64_t tag = tagOf(entryKey);
    const std::string key(entryKey.data(), entryKey.size() - kTagBytes);
    const auto [at, first] = m_newest.try_emplace(key);
    Newest& newest = at->second;
    if (!first && newest.sequence >= tag >> 8)
        return;
    newest.sequence = tag >> 8;
    newest.deleted = (tag & 0xff) == 0;
    newest.value = newest.deleted ? std::string() : value.ToString();
}

leveldb::Status Salvage::readTable(const fs::path& file, uint64_t number, uint64_t* lowest) {
    leveldb::Env* env = leveldb::VorlynEnv::instance();
    OpenedTable opened;
    uint64_t size = 0;
    leveldb::RandomAccessFile* source = nullptr;
    leveldb::Status status = env->GetFileSize(file.string(), &size);
    if (status.ok())
        status = env->NewRandomAccessFile(file.string(), &source);
    if (!status.ok())
        return status;
    opened.file.reset(source);
    // Whatever a read meets from here on (a bad checksum, a block past a table cut short) is damage.
    leveldb::Options options;
    options.env = env;
    options.comparator = &entryOrder();
    options.paranoid_checks = true;
    leveldb::Table* table = nullptr;
    status = leveldb::Table::Open(options, opened.file.get(), size, &table);
    opened.table.reset(table);
    // Blocks that pass their checks but hold what leveldb never writes: nothing of the table then
    // tells where its keys lie.
    bool foreign = false;
    if (status.ok()) {
        leveldb::ReadOptions verified;
        verified.verify_checksums = true;
        verified.fill_cache = false;
        std::unique_ptr<leveldb::Iterator> it(opened.table->NewIterator(verified));
        for (it->SeekToFirst(); it->Valid(); it->Next()) {
            const uint64_t tag = it->key().size() >= kTagBytes ? tagOf(it->key()) : 0;
            foreign = it->key().size() < kTagBytes || (tag & 0xff) > 1;
            if (foreign)
                break;
            keep(it->key(), it->value());
            if (lowest)
                *lowest = std::min(*lowest, tag >> 8);
        }
        status = foreign ? leveldb::Status::Corruption(file.string(), "an entry leveldb never writes") : it->status();
    }
    if (!status.ok()) {
        if (foreign || !opened.table)
            opened = OpenedTable();
        DamagedSource damaged;
        damaged.number = number;
        damaged.reason = status;
        damaged.opened = std::move(opened);
        m_damaged.push_back(std::move(damaged));
    }
    return leveldb::Status::OK();
}

leveldb::Status Salvage::readLog(const fs::path& file, uint64_t number) {
    const fs::path replay = m_scratch / file.stem();
    std::error_code error;
    fs::create_directories(replay, error);
    if (!error)
        fs::copy_file(file, replay / file.filename(), error);
    if (error)
        return leveldb::Status::IOError(replay.string(), error.message());
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = leveldb::VorlynEnv::instance();
    options.compression = leveldb::kNoCompression;
    leveldb::DB* db = nullptr;
    // A new database replays every write log in its folder into a table as it opens, skipping a
    // damaged record unless the checks are paranoid, as the store's own open does.
    leveldb::Status status = leveldb::DB::Open(options, replay.string(), &db);
    delete db;
    if (status.IsCorruption()) {
        DamagedSource damaged;
        damaged.number = number;
        damaged.reason = status;
        m_damaged.push_back(std::move(damaged));
        return leveldb::Status::OK();
    }
    if (!status.ok())
        return status;
    uint64_t lowest = kNoBound;
    const size_t damagedBefore = m_damaged.size();
    for (const fs::directory_entry& entry : fs::directory_iterator(replay, error)) {
        uint64_t made = 0;
        if (entry.path().extension() != ".ldb" || !numberOf(entry.path(), &made))
            continue;
        status = readTable(entry.path(), number, &lowest);
        if (!status.ok())
            return status;
    }
    if (error)
        return leveldb::Status::IOError(replay.string(), error.message());
    // A replay is written afresh: a table of it that does not read whole is the log's damage.
    for (size_t i = damagedBefore; i < m_damaged.size(); ++i)
        m_damaged[i].opened = OpenedTable();
    m_logsFrom[number] = lowest;
    return leveldb::Status::OK();
}

bool Salvage::mayBeNewerIn(const DamagedSource& damaged, const std::string& key, uint64_t sequence) {
    if (sequence > damaged.bound)
        return false;
    if (!damaged.opened.table)
        return true;
    // A seek reads the one block that would hold the key's newest entry in this table, and fails
    // when that block is damaged; a key beyond the table's last block reads none.
    std::string target = key;
    const uint64_t tag = (kMaxSequence << 8) | 1;
    for (size_t i = 0; i < kTagBytes; ++i)
        target.push_back(static_cast<char>((tag >> (8 * i)) & 0xff));
    leveldb::ReadOptions verified;
    verified.verify_checksums = true;
    verified.fill_cache = false;
    std::unique_ptr<leveldb::Iterator> it(damaged.opened.table->NewIterator(verified));
    it->Seek(target);
    return !it->status().ok();
}

leveldb::Status Salvage::fill(const Keep& keep, const LeftOut& leftOut, Counts* counts) {
    // A file is made before any write log numbered above it is started, and holds nothing written
    // into that log: what such a log holds is newer than anything in the file.
    for (DamagedSource& damaged : m_damaged) {
        for (auto log = m_logsFrom.upper_bound(damaged.number); log != m_logsFrom.end(); ++log)
            if (log->second != kNoBound)
                damaged.bound = std::min(damaged.bound, log->second - 1);
    }
    for (const auto& [key, newest] : m_newest) {
        const DamagedSource* doubt = nullptr;
        for (const DamagedSource& damaged : m_damaged) {
            if (mayBeNewerIn(damaged, key, newest.sequence)) {
                doubt = &damaged;
                break;
            }
        }
        if (doubt) {
            ++counts->untrusted;
            leftOut(key, doubt->reason);
        } else if (!newest.deleted) {
            const leveldb::Status kept = keep(key, newest.value);
            if (!kept.ok())
                return kept;
            ++counts->kept;
        }
    }
    return leveldb::Status::OK();
}

}  // namespace

bool numberOf(const fs::path& file, uint64_t* number) {
    const std::string stem = file.stem().string();
    if (stem.empty() || stem.size() > 18)
        return false;
    for (const char ch : stem)
        if (!std::isdigit(static_cast<unsigned char>(ch)))
            return false;
    *number = std::stoull(stem);
    return true;
}

leveldb::Status salvage(const fs::path& folder, const fs::path& scratch, const Keep& keep, const LeftOut& leftOut,
                        Counts* counts) {
    std::error_code error;
    fs::remove_all(scratch, error);
    Salvage found(scratch);
    leveldb::Status status;
    for (fs::directory_iterator it(folder, error), end; !error && status.ok() && it != end; it.increment(error)) {
        uint64_t number = 0;
        const fs::path file = it->path();
        if (!numberOf(file, &number))
            continue;
        if (file.extension() == ".ldb" || file.extension() == ".sst")
            status = found.readTable(file, number, nullptr);
        else if (file.extension() == ".log")
            status = found.readLog(file, number);
    }
    if (status.ok() && error)
        status = leveldb::Status::IOError(folder.string(), error.message());
    if (status.ok())
        status = found.fill(keep, leftOut, counts);
    fs::remove_all(scratch, error);
    return status;
}

}  // namespace StoreSalvage
