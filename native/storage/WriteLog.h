#pragma once
// What leveldb keeps of a write log as it replays it into a store, and what it drops. leveldb's
// reader skips a damaged record with no word to the store but a line of its info log (a record
// whose checksum or length does not hold drops the rest of its 32 KiB block, good records after it
// included, and a write cut in pieces loses the pieces around it); the key it wrote then reads with
// its older value, or comes back after its deletion. Read here as leveldb's reader reads the file
// (doc/log_format.md), a dropped record is named with the keys its bytes still give.
// A record whose checksum fails may hold any wrong byte, so its keys are as they read: one of them
// may be misread, and a key past a damaged length cannot be read at all. A record's keys are whole
// only when its bytes are (it was dropped for a neighbour's damage).
// Thread: any; the file is only read.

#include <leveldb/env.h>
#include <leveldb/status.h>

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Util/src/Mutex.h"

namespace WriteLog {

// One write of the log: a batch of puts and deletions under consecutive sequence numbers.
struct Record {
    bool kept = false;             // leveldb replays it; otherwise it drops it
    uint64_t offset = 0;           // of its first piece in the file
    uint64_t sequence = 0;         // of its first write, as its bytes read
    bool sequenceWhole = false;    // read from bytes that passed their checksums
    std::vector<std::string> keys;  // one for each write of it, in order
    bool keysWhole = false;        // every key read, from bytes that passed their checksums
    std::string reason;            // why leveldb drops it, in leveldb's words
};

// The keys of `record`, as a line names them: "<key>, <key>, ...".
std::string namesOf(const Record& record);

// Reads the write log `file` into `records`, in their order. Not OK when it cannot be read.
leveldb::Status read(const std::filesystem::path& file, std::vector<Record>* records);

// What leveldb says on its info log as it replays write logs into a database: which it replays,
// and each drop it meets. Given as Options::info_log to the open; the environment keeps no log of
// its own, so these lines are all that tells of a drop.
class RecoveryNotes : public leveldb::Logger {
public:
    struct Drop {
        std::string file;
        std::string words;  // "<bytes> bytes; <reason>"
    };

    // leveldb logs from the thread of the open and from its background thread.
    void Logv(const char* format, std::va_list arguments) override;

    std::vector<uint64_t> replayed() const {
        Vorlyn::MutexLock held(m_lock);
        return m_replayed;
    }
    std::vector<Drop> drops() const {
        Vorlyn::MutexLock held(m_lock);
        return m_drops;
    }

private:
    mutable Vorlyn::Mutex m_lock;
    std::vector<uint64_t> m_replayed GUARDED_BY(m_lock);
    std::vector<Drop> m_drops GUARDED_BY(m_lock);
};

// A write leveldb dropped from a log, told by key.
struct DroppedKey {
    std::string key;
    // An entry of the key whose sequence number lies below this is older than the dropped write:
    // the dropped write's own number where its bytes give it, else that of the first write leveldb
    // kept after it (in that log or a later one), else the largest there is.
    uint64_t olderBelow = 0;
    std::string file;
    std::string reason;
};

// The writes dropped from `logs` (their files, oldest first, with their records as read), as far
// as leveldb `told` (its notes of the replay) that it dropped something from that file (by its
// name): `keys` receives each key read from a dropped record, and `records` each dropped record
// with its file, and a record of no keys for a file of which leveldb told a drop that the reading
// does not find.
void dropped(const std::vector<std::pair<std::filesystem::path, std::vector<Record>>>& logs,
             const std::vector<RecoveryNotes::Drop>& told, std::vector<DroppedKey>* keys,
             std::vector<std::pair<std::string, Record>>* records);

}  // namespace WriteLog
