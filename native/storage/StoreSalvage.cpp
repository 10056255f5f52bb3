#include "storage/StoreSalvage.h"

#include <leveldb/comparator.h>
#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/table.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/LeveldbFormat.h"
#include "storage/VorlynEnv.h"
#include "storage/WriteLog.h"

namespace StoreSalvage {

namespace {

namespace fs = std::filesystem;

// leveldb's entry in a table: the key, then eight bytes holding the sequence number above the
// entry's type (0 a deletion, 1 a value), least significant byte first.
constexpr size_t kTagBytes = 8;
constexpr uint64_t kMaxSequence = (uint64_t(1) << 56) - 1;
constexpr uint64_t kNoBound = std::numeric_limits<uint64_t>::max();
// How many of the entries only a file holds are kept to tell whether some damaged older file may
// hide them too: one that none may hide is enough.
constexpr size_t kUnfoundCandidates = 16;

uint64_t tagOf(const leveldb::Slice& entryKey) {
    return LeveldbFormat::fixed64(entryKey.data() + entryKey.size() - kTagBytes);
}

leveldb::Slice userKeyOf(const leveldb::Slice& entryKey) {
    return leveldb::Slice(entryKey.data(), entryKey.size() - kTagBytes);
}

// Whether `entryKey` is an entry leveldb writes into a table's data: a key with its tag, of a
// deletion or a value, below the sequence number that only an index's separators carry.
bool isEntry(const leveldb::Slice& entryKey) {
    if (entryKey.size() < kTagBytes)
        return false;
    const uint64_t tag = tagOf(entryKey);
    return (tag & 0xff) <= 1 && (tag >> 8) < kMaxSequence;
}

// The order leveldb keeps a table's entries in: by key, the newest entry of a key first. A table
// records no order of its own; a seek in its index needs this one.
class EntryOrder : public leveldb::Comparator {
public:
    int Compare(const leveldb::Slice& a, const leveldb::Slice& b) const override {
        if (a.size() < kTagBytes || b.size() < kTagBytes)
            return a.compare(b);
        const int byKey = userKeyOf(a).compare(userKeyOf(b));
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

leveldb::Options tableOptions() {
    leveldb::Options options;
    options.env = leveldb::VorlynEnv::instance();
    options.comparator = &entryOrder();
    // Whatever a read meets (a bad checksum, a block past a table cut short) is damage.
    options.paranoid_checks = true;
    return options;
}

leveldb::ReadOptions verified() {
    leveldb::ReadOptions options;
    options.verify_checksums = true;
    options.fill_cache = false;
    return options;
}

// The key a seek for `userKey` goes to: before any entry of it.
std::string seekKey(const leveldb::Slice& userKey) {
    std::string target = userKey.ToString();
    const uint64_t tag = (kMaxSequence << 8) | 1;
    for (size_t i = 0; i < kTagBytes; ++i)
        target.push_back(static_cast<char>((tag >> (8 * i)) & 0xff));
    return target;
}

// --- Tables no footer names ------------------------------------------------------------------------

struct BlockSpan {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Reads at most `most` entries from `data`, before `end`, into `entries`, as far as they parse
// whole; where the reading stopped.
const char* leadingEntries(const char* data, const char* end, size_t most,
                           std::vector<std::pair<std::string, std::string>>* entries) {
    std::string key;
    const char* at = data;
    for (size_t read = 0; at < end && read < most; ++read) {
        const char* next = at;
        uint64_t shared = 0, rest = 0, valueSize = 0;
        if (!LeveldbFormat::varint(&next, end, 32, &shared) || !LeveldbFormat::varint(&next, end, 32, &rest) ||
            !LeveldbFormat::varint(&next, end, 32, &valueSize) || shared > key.size() ||
            rest + valueSize > uint64_t(end - next))
            break;
        key.resize(shared);
        key.append(next, rest);
        entries->emplace_back(key, std::string(next + rest, valueSize));
        at = next + rest + valueSize;
    }
    return at;
}

// Reads the entries of a block's `size` bytes at `data` (each its key, as the count of bytes it
// shares with the key before, then the rest of it and its value; then the places where keys start
// whole, and their count) into `entries`; false when they do not parse.
bool entriesOf(const char* data, size_t size, std::vector<std::pair<std::string, std::string>>* entries) {
    if (size < 4)
        return false;
    const uint32_t restarts = LeveldbFormat::fixed32(data + size - 4);
    if (restarts == 0 || restarts > (size - 4) / 4)
        return false;
    const char* const end = data + size - 4 - 4 * uint64_t(restarts);
    return leadingEntries(data, end, std::numeric_limits<size_t>::max(), entries) == end;
}

// The data blocks of a table file no footer names, found one after the other from its first byte:
// each ends where the checksum after it holds. `whole` when they run up to the table's metaindex
// (a block of no entries, which no data block is): then only the footer or the index was lost.
struct FoundBlocks {
    std::vector<BlockSpan> blocks;
    bool whole = false;
    std::string firstKey, lastKey;  // of the entries they hold
};

FoundBlocks findBlocks(const std::string& file) {
    constexpr size_t kTrailer = 5;  // the block's type, then its checksum
    FoundBlocks found;
    std::string previous;
    for (size_t start = 0; start + kTrailer <= file.size();) {
        LeveldbFormat::Crc32c crc;
        size_t end = start;
        for (; end + kTrailer <= file.size(); crc.process_byte(file[end]), ++end) {
            const char type = file[end];
            if (type != 0 && type != 1)
                continue;
            LeveldbFormat::Crc32c withType = crc;
            withType.process_byte(type);
            if (LeveldbFormat::masked(withType.checksum()) == LeveldbFormat::fixed32(file.data() + end + 1))
                break;
        }
        // A compressed block leveldb could read; the store never writes one, so it ends the run.
        if (end + kTrailer > file.size() || file[end] != 0)
            return found;
        std::vector<std::pair<std::string, std::string>> entries;
        if (!entriesOf(file.data() + start, end - start, &entries))
            return found;
        if (entries.empty()) {
            found.whole = true;
            return found;
        }
        for (const auto& entry : entries) {
            if (!isEntry(entry.first) || (!previous.empty() && entryOrder().Compare(previous, entry.first) >= 0))
                return found;
            previous = entry.first;
        }
        if (found.blocks.empty())
            found.firstKey = userKeyOf(entries.front().first).ToString();
        found.lastKey = userKeyOf(entries.back().first).ToString();
        found.blocks.push_back({start, end - start});
        start = end + kTrailer;
    }
    return found;
}

// --- The files, as sources of entries ----------------------------------------------------------------

// How much of a file reads, and so what it may hide.
enum class Reading {
    Whole,     // every entry
    Blocks,    // a table whose blocks fail their checks: it may hide the keys a seek meets them for
    Cut,       // a table no footer names, read up to `lastKey`: it may hide any key above it
    Anywhere,  // nothing tells where its unread entries lie: it may hide any key
};

struct Source {
    fs::path file;
    uint64_t number = 0;
    bool found = false;  // a table no footer names: read by its blocks
    FoundBlocks blocks;
    uint64_t size = 0;
    // Of a table no block of which reads whole: the entries its first bytes still hold whole, as
    // leveldb wrote them (no checksum vouches for them), to be found in older files.
    std::vector<std::string> leading;
    std::string firstKey, lastKey;  // of what reads; none when it reads nothing
    bool readsNothing = true;
    Reading reading = Reading::Whole;
    leveldb::Status reason;  // the damage, when it does not read whole

    // From the first pass over the entries.
    bool unfound = false;  // holds an entry that no older file holds
    std::vector<std::string> unfoundKeys;  // the first few of them
    uint64_t lowest = kNoBound;  // sequence number
    // From what the files tell of each other.
    bool committed = false;  // an entry only it holds is no other's in doubt
    // An input of a compaction that went through all of it, or through its keys up to passedUpTo:
    // the tables that compaction made hold what it kept of them.
    bool passedOver = false;
    bool passedOverUpTo = false;
    std::string passedUpTo;
    uint64_t bound = kNoBound;  // the newest sequence number it may hide

    // A table with damaged blocks, kept open for the seeks that tell whether it hides a key, and
    // what a seek found of each of its blocks (by the block's place in the file).
    std::unique_ptr<leveldb::RandomAccessFile> doubtFile;
    std::unique_ptr<leveldb::Table> doubtTable;
    std::map<uint64_t, bool> damagedBlocks;

    bool passedOverAt(const leveldb::Slice& userKey) const {
        return passedOver || (passedOverUpTo && userKey.compare(passedUpTo) <= 0);
    }
};

// The entries of one file, in the table's order, from its first.
class Entries {
public:
    virtual ~Entries() = default;
    virtual bool valid() const = 0;
    virtual leveldb::Slice key() const = 0;
    virtual leveldb::Slice value() const = 0;
    virtual void next() = 0;
    // Once no longer valid: whether it read whole, or a block failed its check, or it met what
    // leveldb never writes (an entry of neither kind, after which nothing of it is read).
    virtual leveldb::Status status() const = 0;
    virtual bool foreign() const = 0;
};

class TableEntries : public Entries {
public:
    TableEntries(std::unique_ptr<leveldb::RandomAccessFile> file, std::unique_ptr<leveldb::Table> table)
        : m_file(std::move(file)), m_table(std::move(table)), m_it(m_table->NewIterator(verified())) {
        m_it->SeekToFirst();
        check();
    }
    bool valid() const override { return !m_foreign && m_it->Valid(); }
    leveldb::Slice key() const override { return m_it->key(); }
    leveldb::Slice value() const override { return m_it->value(); }
    void next() override {
        m_it->Next();
        check();
    }
    leveldb::Status status() const override { return m_it->status(); }
    bool foreign() const override { return m_foreign; }

private:
    void check() { m_foreign = m_it->Valid() && !isEntry(m_it->key()); }

    std::unique_ptr<leveldb::RandomAccessFile> m_file;
    std::unique_ptr<leveldb::Table> m_table;
    std::unique_ptr<leveldb::Iterator> m_it;
    bool m_foreign = false;
};

// A table no footer names, read a found block at a time.
class BlockEntries : public Entries {
public:
    BlockEntries(std::unique_ptr<leveldb::RandomAccessFile> file, const std::vector<BlockSpan>& blocks)
        : m_file(std::move(file)), m_blocks(blocks) {
        load();
    }
    bool valid() const override { return m_at < m_entries.size(); }
    leveldb::Slice key() const override { return m_entries[m_at].first; }
    leveldb::Slice value() const override { return m_entries[m_at].second; }
    void next() override {
        if (++m_at == m_entries.size())
            load();
    }
    leveldb::Status status() const override { return m_status; }
    bool foreign() const override { return false; }

private:
    // The next block; the blocks were found whole, so a read that now fails is the file's.
    void load() {
        m_entries.clear();
        m_at = 0;
        if (m_block == m_blocks.size() || !m_status.ok())
            return;
        const BlockSpan span = m_blocks[m_block++];
        m_scratch.resize(span.size);
        leveldb::Slice read;
        m_status = m_file->Read(span.offset, span.size, &read, m_scratch.data());
        if (m_status.ok() && (read.size() != span.size || !entriesOf(read.data(), read.size(), &m_entries)))
            m_status = leveldb::Status::Corruption("a block that read whole no longer does");
    }

    std::unique_ptr<leveldb::RandomAccessFile> m_file;
    const std::vector<BlockSpan>& m_blocks;
    size_t m_block = 0;
    std::vector<char> m_scratch;
    std::vector<std::pair<std::string, std::string>> m_entries;
    size_t m_at = 0;
    leveldb::Status m_status;
};

leveldb::Status openFile(const fs::path& file, std::unique_ptr<leveldb::RandomAccessFile>* opened, uint64_t* size) {
    leveldb::Env* env = leveldb::VorlynEnv::instance();
    leveldb::RandomAccessFile* read = nullptr;
    leveldb::Status status = env->GetFileSize(file.string(), size);
    if (status.ok())
        status = env->NewRandomAccessFile(file.string(), &read);
    opened->reset(read);
    return status;
}

// Opens `source` as a leveldb table; not OK when leveldb cannot (no footer, or an index that
// fails its check).
leveldb::Status openTable(const Source& source, std::unique_ptr<leveldb::RandomAccessFile>* file,
                          std::unique_ptr<leveldb::Table>* table) {
    uint64_t size = 0;
    leveldb::Status status = openFile(source.file, file, &size);
    leveldb::Table* opened = nullptr;
    if (status.ok())
        status = leveldb::Table::Open(tableOptions(), file->get(), size, &opened);
    table->reset(opened);
    return status;
}

// The entries of `source`, from its first; null when it no longer opens as it did.
std::unique_ptr<Entries> entriesOf(const Source& source) {
    std::unique_ptr<leveldb::RandomAccessFile> file;
    if (source.found) {
        uint64_t size = 0;
        if (!openFile(source.file, &file, &size).ok())
            return nullptr;
        return std::make_unique<BlockEntries>(std::move(file), source.blocks.blocks);
    }
    std::unique_ptr<leveldb::Table> table;
    if (!openTable(source, &file, &table).ok())
        return nullptr;
    return std::make_unique<TableEntries>(std::move(file), std::move(table));
}

// --- Merging the files by key -------------------------------------------------------------------------

// Files whose keys do not overlap, read one after the other in key order: the tables of one of
// leveldb's levels, of a compaction's outputs.
struct Chain {
    std::vector<size_t> sources;
    size_t at = 0;
    std::unique_ptr<Entries> entries;
};

// Reads every source's entries in the order of entryOrder(): the newest entry of a key first, and
// every entry of a key before the next key.
class Merge {
public:
    // `ended` is told of each source whose entries have all been read, with its entries.
    Merge(std::vector<Source>& sources, std::function<void(size_t, const Entries&)> ended)
        : m_sources(sources), m_ended(std::move(ended)) {
        std::vector<size_t> order;
        for (size_t i = 0; i < sources.size(); ++i)
            if (!sources[i].readsNothing)
                order.push_back(i);
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return sources[a].firstKey < sources[b].firstKey; });
        for (const size_t source : order) {
            Chain* into = nullptr;
            for (Chain& chain : m_chains)
                if (sources[chain.sources.back()].lastKey < sources[source].firstKey) {
                    into = &chain;
                    break;
                }
            if (!into) {
                m_chains.emplace_back();
                into = &m_chains.back();
            }
            into->sources.push_back(source);
        }
        for (size_t chain = 0; chain < m_chains.size(); ++chain)
            if (advance(m_chains[chain]))
                m_heap.push(chain);
    }

    bool valid() const { return !m_heap.empty(); }
    size_t source() const { return current().sources[current().at]; }
    leveldb::Slice key() const { return current().entries->key(); }
    leveldb::Slice value() const { return current().entries->value(); }
    void next() {
        const size_t chain = m_heap.top();
        m_heap.pop();
        m_chains[chain].entries->next();
        if (advance(m_chains[chain]))
            m_heap.push(chain);
    }

private:
    const Chain& current() const { return m_chains[m_heap.top()]; }

    // Moves the chain to its next entry, through its next sources when one ends; false at its end.
    bool advance(Chain& chain) {
        for (;;) {
            if (chain.entries && chain.entries->valid())
                return true;
            if (chain.entries) {
                m_ended(chain.sources[chain.at], *chain.entries);
                chain.entries.reset();
                ++chain.at;
            }
            if (chain.at == chain.sources.size())
                return false;
            chain.entries = entriesOf(m_sources[chain.sources[chain.at]]);
            if (!chain.entries) {
                Source& lost = m_sources[chain.sources[chain.at]];
                lost.reading = Reading::Anywhere;
                lost.reason = leveldb::Status::IOError(lost.file.string(), "no longer opens");
                ++chain.at;
            }
        }
    }

    struct Later {
        const std::vector<Chain>* chains;
        bool operator()(size_t a, size_t b) const {
            return entryOrder().Compare((*chains)[a].entries->key(), (*chains)[b].entries->key()) > 0;
        }
    };

    std::vector<Source>& m_sources;
    std::function<void(size_t, const Entries&)> m_ended;
    std::vector<Chain> m_chains;
    std::priority_queue<size_t, std::vector<size_t>, Later> m_heap{Later{&m_chains}};
};

// A write leveldb dropped from a write log: entries of its key below `olderBelow` are older.
struct DroppedWrite {
    uint64_t olderBelow = kNoBound;
    std::string reason;
};

class Salvage {
public:
    explicit Salvage(const fs::path& scratch) : m_scratch(scratch) {}

    // Opens the table `file` of `number` (a write log's number for its replay's tables). Not OK
    // only when the file cannot be read at all.
    leveldb::Status addTable(const fs::path& file, uint64_t number);
    // Replays the write log `file` of `number` in a database of its own in the scratch folder, and
    // adds the tables it makes. Not OK when that cannot be written.
    leveldb::Status addLog(const fs::path& file, uint64_t number);
    // Tells the records dropped from the write logs.
    void tellDropped(const Dropped& dropped);
    // Hands what can be trusted to `keep`; `leftOut` is told of each key that cannot.
    leveldb::Status fill(const Keep& keep, const LeftOut& leftOut, Counts* counts);

private:
    void firstPass();
    void judge();
    // Whether `source` holds leading entries, each of which an older table or write log holds too.
    bool leadingHeldByOlder(const Source& source);
    // Whether `source` may hide an entry of `userKey` (newer than `sequence`, unless `anySequence`).
    bool mayHide(Source& source, const leveldb::Slice& userKey, uint64_t sequence, bool anySequence);

    const fs::path m_scratch;
    std::vector<Source> m_sources;
    // Those of m_sources that do not read whole, once the first pass has read them.
    std::vector<size_t> m_damaged;
    // The write logs' files in number order, with what leveldb's replay told of each.
    std::vector<std::pair<fs::path, std::vector<WriteLog::Record>>> m_logs;
    std::vector<WriteLog::RecoveryNotes::Drop> m_told;
    std::set<uint64_t> m_logNumbers;
    std::unordered_map<std::string, DroppedWrite> m_droppedWrites;
};

leveldb::Status Salvage::addTable(const fs::path& file, uint64_t number) {
    Source source;
    source.file = file;
    source.number = number;
    std::unique_ptr<leveldb::RandomAccessFile> opened;
    std::unique_ptr<leveldb::Table> table;
    leveldb::Status status = openFile(file, &opened, &source.size);
    if (!status.ok())
        return status;
    opened.reset();
    status = openTable(source, &opened, &table);
    if (status.ok()) {
        std::unique_ptr<leveldb::Iterator> it(table->NewIterator(verified()));
        it->SeekToFirst();
        const bool first = it->Valid() && isEntry(it->key());
        if (first)
            source.firstKey = userKeyOf(it->key()).ToString();
        const bool any = it->Valid();
        it->SeekToLast();
        const bool last = it->Valid() && isEntry(it->key());
        if (last)
            source.lastKey = userKeyOf(it->key()).ToString();
        source.readsNothing = !first || !last;
        if (source.readsNothing && (any || it->Valid())) {
            // An entry of neither kind at either end: nothing tells where its keys lie.
            source.reading = Reading::Anywhere;
            source.reason = leveldb::Status::Corruption(file.string(), "an entry leveldb never writes");
        } else if (source.readsNothing && !it->status().ok()) {
            // Not one block reads: the seeks tell which keys it may hide.
            source.reading = Reading::Blocks;
            source.reason = it->status();
        }
        m_sources.push_back(std::move(source));
        return leveldb::Status::OK();
    }
    // No footer names its blocks, or its index fails its check: its blocks are found by their own.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad())
        return leveldb::Status::IOError(file.string(), "cannot be read");
    source.found = true;
    source.blocks = findBlocks(bytes);
    source.readsNothing = source.blocks.blocks.empty();
    // No footer ends it: leveldb was still writing it.
    if (source.readsNothing && !LeveldbFormat::endsWithFooter(bytes.data(), bytes.size())) {
        std::vector<std::pair<std::string, std::string>> entries;
        leadingEntries(bytes.data(), bytes.data() + bytes.size(), kUnfoundCandidates, &entries);
        for (const auto& entry : entries) {
            if (!isEntry(entry.first) ||
                (!source.leading.empty() && entryOrder().Compare(source.leading.back(), entry.first) >= 0))
                break;
            source.leading.push_back(entry.first);
        }
    }
    source.firstKey = source.blocks.firstKey;
    source.lastKey = source.blocks.lastKey;
    source.reason = status;
    if (!source.blocks.whole)
        source.reading = Reading::Cut;
    m_sources.push_back(std::move(source));
    return leveldb::Status::OK();
}

leveldb::Status Salvage::addLog(const fs::path& file, uint64_t number) {
    const fs::path replay = m_scratch / file.stem();
    std::error_code error;
    fs::create_directories(replay, error);
    if (!error)
        fs::copy_file(file, replay / file.filename(), error);
    if (error)
        return leveldb::Status::IOError(replay.string(), error.message());
    std::vector<WriteLog::Record> records;
    leveldb::Status status = WriteLog::read(file, &records);
    if (!status.ok())
        return status;
    WriteLog::RecoveryNotes notes;
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = leveldb::VorlynEnv::instance();
    options.compression = leveldb::kNoCompression;
    options.info_log = &notes;
    leveldb::DB* db = nullptr;
    // A new database replays every write log in its folder into a table as it opens, skipping a
    // damaged record unless the checks are paranoid, as the store's own open does.
    status = leveldb::DB::Open(options, replay.string(), &db);
    delete db;
    m_logs.emplace_back(file, std::move(records));
    m_logNumbers.insert(number);
    const std::vector<WriteLog::RecoveryNotes::Drop> told = notes.drops();
    m_told.insert(m_told.end(), told.begin(), told.end());
    if (status.IsCorruption()) {
        Source damaged;
        damaged.file = file;
        damaged.number = number;
        damaged.reading = Reading::Anywhere;
        damaged.reason = status;
        m_sources.push_back(std::move(damaged));
        return leveldb::Status::OK();
    }
    if (!status.ok())
        return status;
    const size_t before = m_sources.size();
    for (const fs::directory_entry& entry : fs::directory_iterator(replay, error)) {
        uint64_t made = 0;
        if (entry.path().extension() != ".ldb" || !numberOf(entry.path(), &made))
            continue;
        status = addTable(entry.path(), number);
        if (!status.ok())
            return status;
    }
    if (error)
        return leveldb::Status::IOError(replay.string(), error.message());
    // A replay is written afresh: a table of it that does not read whole is the log's damage.
    for (size_t i = before; i < m_sources.size(); ++i)
        if (m_sources[i].reading != Reading::Whole)
            m_sources[i].reading = Reading::Anywhere;
    return leveldb::Status::OK();
}

void Salvage::tellDropped(const Dropped& dropped) {
    std::sort(m_logs.begin(), m_logs.end(), [](const auto& a, const auto& b) {
        uint64_t numberA = 0, numberB = 0;
        numberOf(a.first, &numberA);
        numberOf(b.first, &numberB);
        return numberA < numberB;
    });
    std::vector<WriteLog::DroppedKey> keys;
    std::vector<std::pair<std::string, WriteLog::Record>> records;
    WriteLog::dropped(m_logs, m_told, &keys, &records);
    for (const auto& [file, record] : records)
        dropped(file, WriteLog::namesOf(record), record.keysWhole, record.reason);
    for (const WriteLog::DroppedKey& key : keys) {
        DroppedWrite& write = m_droppedWrites[key.key];
        if (write.reason.empty() || key.olderBelow > write.olderBelow)
            write = {key.olderBelow, key.reason + " in the write log " + key.file};
    }
}

// Reads every entry once to learn what the files tell of each other: which entries stand in more
// than one file (a compaction's or a flush's output beside its inputs), and which only one holds.
void Salvage::firstPass() {
    std::set<std::pair<size_t, size_t>> readInto;  // (older, newer): an entry of the older stands in the newer
    Merge merge(m_sources, [this](size_t source, const Entries& entries) {
        Source& ended = m_sources[source];
        if (entries.foreign()) {
            ended.reading = Reading::Anywhere;
            ended.reason = leveldb::Status::Corruption(ended.file.string(), "an entry leveldb never writes");
        } else if (!entries.status().ok() && ended.reading == Reading::Whole) {
            ended.reading = ended.found ? Reading::Cut : Reading::Blocks;
            ended.reason = entries.status();
        }
    });
    // The holders of the entry under way: one key and sequence number.
    std::string key;
    uint64_t sequence = 0;
    std::vector<size_t> holders;
    const auto settle = [&] {
        if (holders.empty())
            return;
        uint64_t oldest = kNoBound;
        for (const size_t holder : holders)
            oldest = std::min(oldest, m_sources[holder].number);
        for (const size_t holder : holders) {
            Source& source = m_sources[holder];
            if (source.number > oldest) {
                for (const size_t older : holders)
                    if (m_sources[older].number < source.number)
                        readInto.insert({older, holder});
            } else {
                source.unfound = true;
                if (source.unfoundKeys.size() < kUnfoundCandidates)
                    source.unfoundKeys.push_back(key);
            }
        }
        holders.clear();
    };
    for (; merge.valid(); merge.next()) {
        const leveldb::Slice entry = merge.key();
        const uint64_t tag = tagOf(entry);
        if ((tag >> 8) != sequence || userKeyOf(entry) != leveldb::Slice(key)) {
            settle();
            key.assign(entry.data(), entry.size() - kTagBytes);
            sequence = tag >> 8;
        }
        holders.push_back(merge.source());
        Source& source = m_sources[merge.source()];
        source.lowest = std::min(source.lowest, tag >> 8);
    }
    settle();

    judge();
    // A compaction went through an input up to the last key of the newer table made from it, and
    // through all of it when that table's making was committed.
    for (const auto& [older, newer] : readInto) {
        Source& input = m_sources[older];
        const Source& output = m_sources[newer];
        if (output.committed) {
            input.passedOver = true;
        } else if (!input.passedOverUpTo || input.passedUpTo < output.lastKey) {
            input.passedOverUpTo = true;
            input.passedUpTo = output.lastKey;
        }
    }
}

// What each file is, from what the first pass read.
void Salvage::judge() {
    std::map<uint64_t, uint64_t> logsFrom;  // each write log's oldest sequence number
    for (const Source& source : m_sources) {
        if (!m_logNumbers.count(source.number) || source.lowest == kNoBound)
            continue;
        const auto [log, first] = logsFrom.emplace(source.number, source.lowest);
        if (!first)
            log->second = std::min(log->second, source.lowest);
    }
    for (Source& source : m_sources) {
        // A table no footer names, each entry of which stands in an older file, or of no bytes at
        // all: an output a crash cut short, which hides nothing. A killed writer's write stops at
        // any page, so what it leaves may end within the table's first block, before its checksum:
        // then the entries its first bytes hold whole tell it, when older files hold each of them.
        if (source.reading == Reading::Cut &&
            (source.size == 0 || (!source.readsNothing && !source.unfound) || leadingHeldByOlder(source)))
            source.reading = Reading::Whole;
        // A file is made before any write log numbered above it is started, and holds nothing
        // written into that log: what such a log holds is newer than anything in the file.
        for (auto log = logsFrom.upper_bound(source.number); log != logsFrom.end(); ++log)
            source.bound = std::min(source.bound, log->second - 1);
    }
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i].reading != Reading::Whole)
            m_damaged.push_back(i);
    // A table holding an entry that no older file holds, nor may hide: it was made of inputs
    // leveldb has removed since, which it does only once the table is named in the table list.
    for (Source& source : m_sources) {
        for (const std::string& key : source.unfoundKeys) {
            bool hidden = false;
            for (const size_t older : m_damaged)
                hidden = hidden || (m_sources[older].number < source.number && mayHide(m_sources[older], key, 0, true));
            if (!hidden) {
                source.committed = true;
                break;
            }
        }
        source.unfoundKeys.clear();
        source.unfoundKeys.shrink_to_fit();
    }
}

bool Salvage::leadingHeldByOlder(const Source& source) {
    if (source.leading.empty())
        return false;
    // Each older table is opened once and asked for every entry still unheld.
    std::vector<bool> held(source.leading.size(), false);
    size_t unheld = held.size();
    for (const Source& older : m_sources) {
        std::unique_ptr<leveldb::RandomAccessFile> file;
        std::unique_ptr<leveldb::Table> table;
        if (unheld == 0 || older.number >= source.number || older.found || !openTable(older, &file, &table).ok())
            continue;
        std::unique_ptr<leveldb::Iterator> it(table->NewIterator(verified()));
        for (size_t i = 0; i < held.size(); ++i) {
            if (held[i])
                continue;
            it->Seek(source.leading[i]);
            if (it->Valid() && it->key() == leveldb::Slice(source.leading[i])) {
                held[i] = true;
                --unheld;
            }
        }
    }
    return unheld == 0;
}

bool Salvage::mayHide(Source& source, const leveldb::Slice& userKey, uint64_t sequence, bool anySequence) {
    if ((!anySequence && sequence > source.bound) || source.passedOverAt(userKey))
        return false;
    switch (source.reading) {
    case Reading::Whole:
        return false;
    case Reading::Anywhere:
        return true;
    case Reading::Cut:
        return source.readsNothing || userKey.compare(source.lastKey) > 0;
    case Reading::Blocks:
        break;
    }
    if (!source.doubtTable && !openTable(source, &source.doubtFile, &source.doubtTable).ok())
        return true;
    // A seek reads the one block that would hold the key's newest entry in this table, and fails
    // when that block is damaged; a key beyond the table's last block reads none. What a block
    // gave is kept by its place, which the index gives without reading it.
    const std::string target = seekKey(userKey);
    const uint64_t block = source.doubtTable->ApproximateOffsetOf(target);
    const auto known = source.damagedBlocks.find(block);
    if (known != source.damagedBlocks.end())
        return known->second;
    std::unique_ptr<leveldb::Iterator> it(source.doubtTable->NewIterator(verified()));
    it->Seek(target);
    const bool damaged = !it->status().ok();
    source.damagedBlocks[block] = damaged;
    return damaged;
}

leveldb::Status Salvage::fill(const Keep& keep, const LeftOut& leftOut, Counts* counts) {
    firstPass();
    Merge merge(m_sources, [](size_t, const Entries&) {});
    // The key under way, and its newest entry: whether another file holds that entry too.
    std::string key;
    uint64_t sequence = 0;
    bool deleted = false;
    bool held = false;
    size_t source = 0;
    std::string value;
    const auto decide = [&]() -> leveldb::Status {
        const Source* doubt = nullptr;
        for (const size_t damaged : m_damaged)
            if (!doubt && mayHide(m_sources[damaged], key, sequence, false))
                doubt = &m_sources[damaged];
        leveldb::Status why = doubt ? doubt->reason : leveldb::Status::OK();
        const auto dropped = m_droppedWrites.find(key);
        if (!doubt && dropped != m_droppedWrites.end() && sequence < dropped->second.olderBelow)
            why = leveldb::Status::Corruption(dropped->second.reason);
        if (!why.ok()) {
            ++counts->untrusted;
            leftOut(key, why);
            return leveldb::Status::OK();
        }
        // The newest entry of a key lies in an input of a compaction that went through that key, and
        // no table the compaction made holds it: the compaction dropped the key for its deletion.
        if (deleted || (!held && m_sources[source].passedOverAt(key)))
            return leveldb::Status::OK();
        ++counts->kept;
        return keep(key, value);
    };
    bool any = false;
    for (; merge.valid(); merge.next()) {
        const leveldb::Slice entry = merge.key();
        const leveldb::Slice userKey = userKeyOf(entry);
        const uint64_t tag = tagOf(entry);
        if (any && userKey == leveldb::Slice(key)) {
            held = held || (tag >> 8) == sequence;
            continue;
        }
        if (any) {
            const leveldb::Status status = decide();
            if (!status.ok())
                return status;
        }
        // The first entry of a key is its newest.
        any = true;
        key.assign(userKey.data(), userKey.size());
        sequence = tag >> 8;
        deleted = (tag & 0xff) == 0;
        held = false;
        source = merge.source();
        if (!deleted)
            value.assign(merge.value().data(), merge.value().size());
    }
    return any ? decide() : leveldb::Status::OK();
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
                        const Dropped& dropped, Counts* counts) {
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
            status = found.addTable(file, number);
        else if (file.extension() == ".log")
            status = found.addLog(file, number);
    }
    if (status.ok() && error)
        status = leveldb::Status::IOError(folder.string(), error.message());
    if (status.ok()) {
        found.tellDropped(dropped);
        status = found.fill(keep, leftOut, counts);
    }
    fs::remove_all(scratch, error);
    return status;
}

}  // namespace StoreSalvage
