#include "storage/WriteLog.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "storage/LeveldbFormat.h"

namespace WriteLog {

namespace {

namespace fs = std::filesystem;

// A log is a run of blocks; a write lies in one record of a block (full) or in pieces over several
// (first, middle..., last). Each record: checksum (4 bytes), length (2), type (1), then its bytes.
constexpr size_t kBlock = 32768;
constexpr size_t kHeader = 7;
enum Type { kZero = 0, kFull = 1, kFirst = 2, kMiddle = 3, kLast = 4 };
// A write's own bytes begin with its sequence number (8 bytes) and the count of its writes (4).
constexpr size_t kWriteHeader = 12;

// A record of a block, as the file holds it.
struct Piece {
    uint64_t offset = 0;
    int type = kZero;
    size_t begin = 0;  // of its bytes in the file
    size_t size = 0;
    bool intact = false;  // its checksum holds
};

// Whether a record lies at `at` in the block ending at `blockEnd`, whole and with its checksum.
bool intactAt(const std::string& file, size_t at, size_t blockEnd, Piece* piece) {
    if (blockEnd - at < kHeader)
        return false;
    const size_t length = size_t(static_cast<unsigned char>(file[at + 4])) |
                          size_t(static_cast<unsigned char>(file[at + 5])) << 8;
    if (at + kHeader + length > blockEnd)
        return false;
    piece->offset = at;
    piece->type = static_cast<unsigned char>(file[at + 6]);
    piece->begin = at + kHeader;
    piece->size = length;
    piece->intact =
        LeveldbFormat::fixed32(file.data() + at) == LeveldbFormat::checksum(file.data() + at + 6, 1 + length);
    return piece->intact;
}

// The records of the rest of a block that leveldb drops from `at` on, as far as they are found:
// the damaged record as its length gives it, then those whose checksums hold (found again by
// trying each place when that length was wrong).
std::vector<Piece> piecesOfDropped(const std::string& file, size_t at, size_t blockEnd) {
    std::vector<Piece> pieces;
    Piece damaged;
    damaged.offset = at;
    damaged.type = static_cast<unsigned char>(file[at + 6]);
    damaged.begin = at + kHeader;
    const size_t length = size_t(static_cast<unsigned char>(file[at + 4])) |
                          size_t(static_cast<unsigned char>(file[at + 5])) << 8;
    damaged.size = std::min(length, blockEnd - damaged.begin);
    pieces.push_back(damaged);
    for (size_t next = damaged.begin + damaged.size; blockEnd - next >= kHeader;) {
        Piece piece;
        const int type = static_cast<unsigned char>(file[next + 6]);
        if (type >= kFull && type <= kLast && intactAt(file, next, blockEnd, &piece)) {
            pieces.push_back(piece);
            next = piece.begin + piece.size;
        } else {
            ++next;
        }
    }
    return pieces;
}

// A write as leveldb's writer puts it in a record: its sequence number, the count of its writes,
// then each write: a put (1, the key, the value) or a deletion (0, the key), lengths as varints.
void readWrites(const std::string& bytes, bool fromItsStart, Record* record) {
    record->keysWhole = false;
    if (!fromItsStart || bytes.size() < kWriteHeader)
        return;
    record->sequence = LeveldbFormat::fixed64(bytes.data());
    const uint32_t count = LeveldbFormat::fixed32(bytes.data() + 8);
    const char* at = bytes.data() + kWriteHeader;
    const char* end = bytes.data() + bytes.size();
    while (at < end) {
        const char tag = *at++;
        uint64_t length = 0;
        if ((tag != 0 && tag != 1) || !LeveldbFormat::varint(&at, end, 32, &length) || length > uint64_t(end - at))
            return;
        record->keys.emplace_back(at, size_t(length));
        at += length;
        if (tag == 1 && (!LeveldbFormat::varint(&at, end, 32, &length) || length > uint64_t(end - at)))
            return;
        if (tag == 1)
            at += length;
    }
    record->keysWhole = record->keys.size() == count;
}

// Builds the records of a file from its pieces in order, as leveldb's reader joins them: the
// pieces of one write follow each other, and a write whose pieces do not all come, or come out of
// turn, is dropped.
class Joiner {
public:
    Joiner(const std::string& file, std::vector<Record>* records) : m_file(file), m_records(records) {}

    // A record leveldb reads and hands on.
    void accepted(const Piece& piece) {
        switch (piece.type) {
        case kFull:
        case kFirst:
            if (!m_joining.empty() && joinedBytes() > 0)
                drop(std::move(m_joining), "partial record without end");
            m_joining = {piece};
            if (piece.type == kFull)
                keep();
            break;
        case kMiddle:
        case kLast:
            if (m_joining.empty()) {
                drop({piece}, "missing start of fragmented record");
                break;
            }
            m_joining.push_back(piece);
            if (piece.type == kLast)
                keep();
            break;
        default:
            m_joining.push_back(piece);
            drop(std::move(m_joining), "unknown record type");
            m_joining.clear();
            break;
        }
    }

    // The rest of a block leveldb drops for its damaged record at `pieces.front()`; a write under
    // way is dropped with it.
    void droppedRest(std::vector<Piece> pieces, const char* reason) {
        std::vector<Piece> lost = std::move(m_joining);
        m_joining.clear();
        lost.insert(lost.end(), pieces.begin(), pieces.end());
        drop(std::move(lost), reason);
    }

    // The file's end: pieces of a write whose end never came are what a writer that died left.
    void end() {
        m_joining.clear();
        flushDropped();
    }

private:
    size_t joinedBytes() const {
        size_t bytes = 0;
        for (const Piece& piece : m_joining)
            bytes += piece.size;
        return bytes;
    }

    void keep() {
        flushDropped();
        Record record;
        record.offset = m_joining.front().offset;
        std::string bytes;
        for (const Piece& piece : m_joining)
            bytes.append(m_file, piece.begin, piece.size);
        m_joining.clear();
        readWrites(bytes, true, &record);
        record.sequenceWhole = true;
        // leveldb's replay drops what cannot be a write at all.
        record.kept = bytes.size() >= kWriteHeader;
        if (!record.kept)
            record.reason = "log record too small";
        m_records->push_back(std::move(record));
    }

    void drop(std::vector<Piece> pieces, const char* reason) {
        for (const Piece& piece : pieces)
            m_dropped.push_back({piece, reason});
    }

    // What leveldb dropped, in writes as their pieces join: the pieces of a write follow each
    // other in the file (those dropped for a damaged neighbour too), so a piece that does not
    // follow the one before starts another write.
    void flushDropped() {
        size_t from = 0;
        for (size_t i = 1; i <= m_dropped.size(); ++i) {
            if (i < m_dropped.size() && follows(m_dropped[i - 1].piece, m_dropped[i].piece) &&
                m_dropped[i].piece.type != kFull && m_dropped[i].piece.type != kFirst)
                continue;
            Record record;
            record.offset = m_dropped[from].piece.offset;
            record.reason = m_dropped[from].reason;
            std::string bytes;
            bool intact = true;
            for (size_t j = from; j < i; ++j) {
                bytes.append(m_file, m_dropped[j].piece.begin, m_dropped[j].piece.size);
                intact = intact && m_dropped[j].piece.intact;
            }
            const int first = m_dropped[from].piece.type;
            const int last = m_dropped[i - 1].piece.type;
            readWrites(bytes, first == kFull || first == kFirst, &record);
            record.keysWhole = record.keysWhole && intact && (last == kFull || last == kLast);
            // The sequence number leads the write's bytes.
            size_t read = 0;
            record.sequenceWhole = bytes.size() >= kWriteHeader && (first == kFull || first == kFirst);
            for (size_t j = from; j < i && read < kWriteHeader; read += m_dropped[j++].piece.size)
                record.sequenceWhole = record.sequenceWhole && m_dropped[j].piece.intact;
            m_records->push_back(std::move(record));
            from = i;
        }
        m_dropped.clear();
    }

    // Whether `next` is the piece right after `piece`: next in its block, or first in the next
    // block when no record fits in what is left of this one.
    static bool follows(const Piece& piece, const Piece& next) {
        const size_t end = piece.begin + piece.size;
        return next.offset == end || (next.offset % kBlock == 0 && next.offset > end && next.offset - end < kHeader);
    }

    struct Dropped {
        Piece piece;
        const char* reason;
    };

    const std::string& m_file;
    std::vector<Record>* m_records;
    std::vector<Piece> m_joining;
    std::vector<Dropped> m_dropped;
};

}  // namespace

std::string namesOf(const Record& record) {
    std::string names;
    for (const std::string& key : record.keys)
        names += (names.empty() ? "" : ", ") + key;
    return names;
}

leveldb::Status read(const fs::path& file, std::vector<Record>* records) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return leveldb::Status::IOError(file.string(), "cannot be read");
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad())
        return leveldb::Status::IOError(file.string(), "cannot be read");
    Joiner joiner(bytes, records);
    for (size_t blockStart = 0; blockStart < bytes.size(); blockStart += kBlock) {
        const size_t blockEnd = std::min(blockStart + kBlock, bytes.size());
        // leveldb reads a block at a time: a short one is the file's end.
        const bool last = blockEnd - blockStart < kBlock;
        for (size_t at = blockStart; blockEnd - at >= kHeader;) {
            const size_t length = size_t(static_cast<unsigned char>(bytes[at + 4])) |
                                  size_t(static_cast<unsigned char>(bytes[at + 5])) << 8;
            const int type = static_cast<unsigned char>(bytes[at + 6]);
            if (at + kHeader + length > blockEnd) {
                // At the file's end, a writer that died in the middle of its record.
                if (last) {
                    joiner.end();
                    return leveldb::Status::OK();
                }
                joiner.droppedRest(piecesOfDropped(bytes, at, blockEnd), "bad record length");
                break;
            }
            // What a writer that grew the file ahead of its records leaves: leveldb passes over the
            // rest of the block without a word.
            if (type == kZero && length == 0)
                break;
            Piece piece;
            if (!intactAt(bytes, at, blockEnd, &piece)) {
                joiner.droppedRest(piecesOfDropped(bytes, at, blockEnd), "checksum mismatch");
                break;
            }
            joiner.accepted(piece);
            at = piece.begin + piece.size;
        }
    }
    joiner.end();
    return leveldb::Status::OK();
}

void RecoveryNotes::Logv(const char* format, std::va_list arguments) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, arguments);
    const std::string text = line;
    Vorlyn::MutexLock held(m_lock);
    unsigned long long number = 0;
    if (std::sscanf(line, "Recovering log #%llu", &number) == 1) {
        m_replayed.push_back(number);
        return;
    }
    // "<file>: dropping <bytes> bytes; <reason>", after "(ignoring error) " when the open goes on.
    const std::string ignoring = "(ignoring error) ";
    const size_t from = text.rfind(ignoring, 0) == 0 ? ignoring.size() : 0;
    const size_t dropping = text.find(": dropping ", from);
    if (dropping != std::string::npos)
        m_drops.push_back({text.substr(from, dropping - from), text.substr(dropping + 11)});
}

void dropped(const std::vector<std::pair<fs::path, std::vector<Record>>>& logs,
             const std::vector<RecoveryNotes::Drop>& told, std::vector<DroppedKey>* keys,
             std::vector<std::pair<std::string, Record>>* records) {
    std::set<std::string> toldOf;
    for (const RecoveryNotes::Drop& drop : told)
        toldOf.insert(fs::path(drop.file).filename().string());
    // The first write kept after each place, from the newest log back to the oldest.
    uint64_t keptLater = 0;
    std::vector<std::vector<uint64_t>> keptAfter(logs.size());
    for (size_t log = logs.size(); log-- > 0;) {
        const std::vector<Record>& read = logs[log].second;
        keptAfter[log].resize(read.size());
        for (size_t i = read.size(); i-- > 0;) {
            keptAfter[log][i] = keptLater;
            if (read[i].kept)
                keptLater = read[i].sequence;
        }
    }
    for (size_t log = 0; log < logs.size(); ++log) {
        const std::string file = logs[log].first.string();
        if (!toldOf.count(logs[log].first.filename().string()))
            continue;
        bool found = false;
        for (size_t i = 0; i < logs[log].second.size(); ++i) {
            const Record& record = logs[log].second[i];
            if (record.kept)
                continue;
            found = true;
            for (size_t write = 0; write < record.keys.size(); ++write) {
                const uint64_t olderBelow = record.sequenceWhole ? record.sequence + write
                                            : keptAfter[log][i] ? keptAfter[log][i]
                                                                : std::numeric_limits<uint64_t>::max();
                keys->push_back({record.keys[write], olderBelow, file, record.reason});
            }
            records->push_back({file, record});
        }
        if (!found) {
            Record unread;
            for (const RecoveryNotes::Drop& drop : told)
                if (fs::path(drop.file).filename() == logs[log].first.filename())
                    unread.reason = drop.words;
            records->push_back({file, unread});
        }
    }
}

}  // namespace WriteLog
