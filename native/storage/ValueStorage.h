#pragma once
// One leveldb database in a folder, on the program's environment and without compression, with
// operations on byte values. Writes are not synced (the newest ones can be lost when the machine
// loses power); deletions are, except those of removeUnsynced.
// The folder holds what is stored and about two kCompactAfterBytes more, however often values are
// written over or deleted: once the bytes written since the last compaction reach
// kCompactAfterBytes, or the folder's size after it when that is larger, the whole database is
// compacted on a thread of the storage's own. The two: the log written since, and the table the
// first compaction of a store makes, which lands in the lowest level with what it wrote over and
// keeps it until the next compaction merges a table into it. leveldb alone keeps superseded values
// and deletions for as long as no compaction merges their table into a lower level, which for a
// small store with many short-lived values (the catalogue's section lists) can be never: the
// folder grew by all that was ever written.
// Damage: leveldb checks every block it reads, for the store's reads and for its compactions, so no
// part of a damaged table (data, index, footer, a table cut short) lets an older entry of a key
// through, nor is carried into a compaction. A compaction that meets damage fails, and leveldb then
// refuses every later write. So once damage is seen (by the read-through before each compaction, by
// a write refused for it, or by a compaction that failed) the store is rebuilt, once: what still
// reads whole, each key read as get reads it, goes into a fresh store beside the folder
// ("<folder>.new"), the damaged folder is set aside ("<folder>.bad", in place of any set aside
// before) and the fresh one takes its place; the write that met the damage is made again in it. A
// store that cannot be rebuilt is unavailable for the rest of the run (every operation fails), and
// the next run that opens the folder tries again. Writes refused for want of room are taken again
// once there is room: leveldb keeps such an error, so the database is opened again. A store whose
// table list is damaged (its CURRENT or MANIFEST file unreadable, or CURRENT gone from a folder
// that holds tables, which leveldb would take for a new database and empty) is rebuilt at the open
// from what its tables and write logs hold that can be trusted (StoreSalvage: never leveldb's own
// repair; what a crash left beside the tables, an output cut short or a compaction's inputs, is
// told apart there, and the files are read merged by key, in memory that does not grow with the
// store), as a rebuild does; a rebuild that cannot be made for want of room or an unreadable file
// leaves the folder as it is and the store unavailable (OpenError, not a corruption) until a later
// open. "<folder>.lock" is held from the open to the end, so no second opener comes between a
// rebuild's closing the damaged database and its fresh one taking the folder's place.
// Thread: any thread (the writes take a lock of the storage's own; the rebuild holds every
// operation off while it replaces the database); the local storage uses it on the browser
// process's UI thread. The constructor reports failure by throwing OpenError; the operations by
// their result. The destructor waits for a compaction under way.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Util/src/Mutex.h"

namespace leveldb {
class DB;
class FileLock;
class Status;
class WriteBatch;
}

class ValueStorage {
public:
    // Below leveldb's write buffer (4 MiB), so that superseded values reach a table only through
    // a compaction, which drops them, and not through a flush of the buffer, which keeps them.
    static constexpr uint64_t kCompactAfterBytes = 1 << 20;

    // "Unable to create the ValueStorage at: " and the folder; corruption() says whether leveldb
    // found the files damaged (rather than held by another process, or unreadable), and reason()
    // holds leveldb's own text.
    class OpenError : public std::runtime_error {
    public:
        OpenError(const std::string& folder, bool corruption, const std::string& reason);
        bool corruption() const { return m_corruption; }
        const std::string& reason() const { return m_reason; }

    private:
        bool m_corruption;
        std::string m_reason;
    };

    // How a rebuild at the open runs (a store whose table list is damaged: half a minute and more
    // for a large one, before anything of the program's start can show): handed the rebuild, the
    // runner returns once it has run it. Without one it runs at once on the opening thread; the
    // program's start shows the person what it waits for meanwhile. Returns the runner it replaces,
    // which the new one may hand the rebuild on to. Thread: any.
    using RepairRunner = std::function<void(const std::function<void()>& repair)>;
    static RepairRunner setRepairRunner(RepairRunner runner);

    // Opens the database in `folder`, creating it when missing. A write log with a damaged record
    // loses that record, as leveldb's own recovery does (and with it the rest of its 32 KiB block),
    // and the store opens; what the store then held of a key the dropped records wrote is older
    // than the write that was lost, so each such key is taken out unless a write leveldb kept wrote
    // it again, and logged as unreadable. Each dropped record is logged with the keys read from it
    // ("localStorageWriteDropped"); when its bytes are damaged its keys are as they read, and one
    // that cannot be read keeps what the store holds of it, possibly older. The repair of a lost
    // table list does the same (StoreSalvage.h).
    explicit ValueStorage(const std::filesystem::path& folder);
    virtual ~ValueStorage();
    ValueStorage(const ValueStorage&) = delete;
    ValueStorage& operator=(const ValueStorage&) = delete;

    // Whether `key` is stored. A value that cannot be read (a damaged block fails its checksum, or
    // the read fails) counts as not stored: it is logged and purged, once; an older value of the
    // key behind the damage is never served in its place.
    bool has(const std::string& key);
    // Copies the value of `key` into `out` and answers true; false, leaving `out` as it was, when
    // the key is not stored or its value cannot be read (logged and purged, as for has).
    bool get(const std::string& key, std::vector<char>& out);
    // True when the database accepted the write.
    bool put(const std::string& key, const std::vector<char>& bytes);
    // True when the database accepted the deletion, also for a key that was not stored.
    bool remove(const std::string& key);
    // The stored keys that begin with `prefix`, in byte order. Only keys: an iterator skips a
    // damaged block and can surface a key's older entry behind it, so each value is read by `get`,
    // which stops at the damage. A listing cut short by damage is logged.
    std::vector<std::string> keysWithPrefix(const std::string& prefix);
    // Deletes `keys` in one write, not synced: for values a later run can meet again without harm
    // (a cache's entries, which it drops again when it finds them expired). True when accepted.
    bool removeUnsynced(const std::vector<std::string>& keys);
    // False once the store was found damaged and could not be rebuilt: every operation fails until
    // the next run opens the folder again.
    bool available();

    // `value` in a boost binary archive (with its header) stored under `key`: true when the
    // database accepted the write. Never throws; an archive error answers false.
    template <class T>
    bool putObject(const std::string& key, const T& value);
    // Loads `value` from the archive stored under `key`: false when the key is not stored or its
    // bytes are not such an archive (read with every length bounded by the bytes stored, so a
    // damaged value allocates no more than it holds). Never throws.
    template <class T>
    bool getObject(const std::string& key, T& value);

private:
    // The read behind has (null `out`) and get.
    bool lookUp(const std::string& key, std::vector<char>* out);
    // Writes `batch` under m_writeLock, then counts `bytes` written. True when accepted; a write
    // refused for damage is made again once the store is rebuilt.
    bool apply(leveldb::WriteBatch& batch, bool sync, uint64_t bytes);
    // Counts `bytes` written, and starts a compaction when they reach the bound.
    void written(uint64_t bytes);
    // The compaction thread's work: compacts until no further compaction was asked for meanwhile.
    void compact();
    // One compaction: the store is read through with checking first, and rebuilt instead when that
    // meets damage; a compaction that fails for damage rebuilds it too.
    void compactOnce();
    // Whether a write refused with `refusal` was refused for damage: leveldb's error for it, or one
    // that a read-through of the store meets too.
    bool refusedForDamage(uint64_t seenGeneration, const leveldb::Status& refusal);
    // Rebuilds the store after `cause`, unless a rebuild has come since the caller saw the database
    // of `seenGeneration`. True when a database is open afterwards.
    bool recover(uint64_t seenGeneration, const leveldb::Status& cause);
    // leveldb keeps the error of a write its file system refused (a full disk) and refuses every
    // later write with it, after room was made too. The database is opened again, unless another
    // thread did since the caller saw the one of `seenGeneration`, once its files can be written:
    // at most once a second. True when the write is to be made again.
    bool reopenAfter(uint64_t seenGeneration, const leveldb::Status& refusal);
    // Fills a fresh store with what the damaged one still reads whole and puts it in the folder's
    // place; on failure the store is left without a database. Logged.
    void rebuild(const leveldb::Status& cause) REQUIRES(m_dbLock);

    static void release(leveldb::FileLock* lock);

    const std::filesystem::path m_folder;
    // "<folder>.lock", held from the open to the end, also while a rebuild has no database open
    // and swaps the folders: leveldb's own lock lies inside the folder and is let go with it.
    std::unique_ptr<leveldb::FileLock, void (*)(leveldb::FileLock*)> m_held{nullptr, &release};
    // Held shared by every operation on the database, and alone by a rebuild, which replaces it.
    // Taken before m_writeLock, never twice by one thread.
    Vorlyn::SharedMutex m_dbLock;
    // Null once a rebuild failed.
    std::unique_ptr<leveldb::DB> m_db GUARDED_BY(m_dbLock);
    // Counts the rebuilds and reopenings, so that what several threads meet at once is mended once.
    uint64_t m_generation GUARDED_BY(m_dbLock) = 0;
    std::chrono::steady_clock::time_point m_lastReopen GUARDED_BY(m_dbLock);
    // Held by every write, and by a purge from its last read to its deletion, so that a purge never
    // deletes a value written since it found the key unreadable.
    Vorlyn::Mutex m_writeLock;
    Vorlyn::Mutex m_compactionLock;
    uint64_t m_writtenSinceCompaction GUARDED_BY(m_compactionLock) = 0;
    uint64_t m_compactionBound GUARDED_BY(m_compactionLock) = kCompactAfterBytes;
    bool m_compacting GUARDED_BY(m_compactionLock) = false;
    bool m_compactAgain GUARDED_BY(m_compactionLock) = false;
    // The last reason of a refused write for which the store was read through.
    std::string m_refusalReadThrough GUARDED_BY(m_writeLock);
    // Whether a compaction failed for a reason other than damage (a full disk) was logged; read
    // and written by the one compaction thread of the moment.
    bool m_compactionFailureLogged = false;
    // Started and joined only by a writer holding m_compactionLock, and by the destructor.
    std::thread m_compaction;
};
