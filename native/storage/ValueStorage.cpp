#include "storage/ValueStorage.h"

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/write_batch.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "Util/src/LogStream.h"
#include "platform/win32/base/DamagedFile.h"
#include "storage/BoundedBinaryIArchive.h"
#include "storage/StoreSalvage.h"
#include "storage/VorlynEnv.h"
#include "storage/WriteLog.h"

namespace {

namespace fs = std::filesystem;

enum class Lookup { Found, NotFound, Unreadable };

Vorlyn::Mutex g_repairRunnerMutex;
ValueStorage::RepairRunner g_repairRunner GUARDED_BY(g_repairRunnerMutex);

// A point read with checksums verified. Never an iterator: a seek that meets a damaged block skips
// it and surfaces the key's older entry from a lower level (a superseded value, or one deleted),
// while a read of the key stops at the damage. And once a damaged key is purged, its deletion is
// found first, so it is neither reported nor purged again.
Lookup lookUpKey(leveldb::DB& db, const std::string& key, std::string* value, leveldb::Status* failure) {
    leveldb::ReadOptions options;
    options.verify_checksums = true;
    std::string read;
    *failure = db.Get(options, key, value ? value : &read);
    if (failure->ok())
        return Lookup::Found;
    return failure->IsNotFound() ? Lookup::NotFound : Lookup::Unreadable;
}

void logUnreadable(const std::string& key, const leveldb::Status& failure, bool purged) {
    VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
        .setEventName(QStringLiteral("localStorageValueUnreadable"))
        .addMetadata(QStringLiteral("key"), QString::fromStdString(key))
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(failure.ToString()))
        .addMetadata(QStringLiteral("purged"), purged);
}

// The bytes of the files in `folder`; a file that goes while it is counted (leveldb removes files
// as it compacts) counts as nothing.
uint64_t folderBytes(const fs::path& folder) {
    uint64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        const uintmax_t size = it->file_size(sizeError);
        if (!sizeError)
            total += size;
    }
    return total;
}

// What a full file system must take again before the database is opened again on it.
constexpr size_t kRoomToReopen = 1 << 20;

// Where a rebuild fills the fresh store before it takes the folder's place.
fs::path rebuiltFolder(const fs::path& folder) { return folder.string() + ".new"; }

std::unique_ptr<leveldb::DB> openDatabase(const fs::path& folder, bool checked, leveldb::Status* status,
                                         leveldb::Logger* notes = nullptr) {
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = leveldb::VorlynEnv::instance();
    options.compression = leveldb::kNoCompression;
    // Verifies the index block of each table as it opens, and every block a compaction reads.
    options.paranoid_checks = checked;
    options.info_log = notes;
    leveldb::DB* db = nullptr;
    *status = leveldb::DB::Open(options, folder.string(), &db);
    return std::unique_ptr<leveldb::DB>(db);
}

// Logs a record leveldb dropped from the write log `file`: the keys read from it, and whether
// they are all of its keys.
void logDroppedWrite(const std::string& file, const std::string& keys, bool whole, const std::string& reason) {
    VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
        .setEventName(QStringLiteral("localStorageWriteDropped"))
        .addMetadata(QStringLiteral("path"), QString::fromStdString(file))
        .addMetadata(QStringLiteral("keys"), QString::fromStdString(keys))
        .addMetadata(QStringLiteral("keysWhole"), whole)
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(reason));
}

using ReadLogs = std::vector<std::pair<fs::path, std::vector<WriteLog::Record>>>;

// The write logs of `folder`, read, in number order.
ReadLogs readLogs(const fs::path& folder) {
    std::map<uint64_t, fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        uint64_t number = 0;
        if (it->path().extension() == ".log" && StoreSalvage::numberOf(it->path(), &number))
            files[number] = it->path();
    }
    ReadLogs logs;
    for (const auto& [number, file] : files) {
        logs.emplace_back(file, std::vector<WriteLog::Record>());
        WriteLog::read(file, &logs.back().second);
    }
    return logs;
}

// Takes out of `db` each key of a write that leveldb's replay of `logs` dropped (of those it
// replayed, as its `notes` tell) and that no write it kept wrote again: what `db` holds of such a
// key is older than the dropped write, a value written over or one deleted since. Logged, as an
// unreadable value is; a key `db` does not hold serves nothing older and is only named among the
// dropped record's keys.
void leaveOutDropped(leveldb::DB& db, ReadLogs logs, const WriteLog::RecoveryNotes& notes) {
    const std::vector<uint64_t> replayed = notes.replayed();
    logs.erase(std::remove_if(logs.begin(), logs.end(),
                              [&](const auto& log) {
                                  uint64_t number = 0;
                                  StoreSalvage::numberOf(log.first, &number);
                                  return std::find(replayed.begin(), replayed.end(), number) == replayed.end();
                              }),
               logs.end());
    std::vector<WriteLog::DroppedKey> keys;
    std::vector<std::pair<std::string, WriteLog::Record>> records;
    WriteLog::dropped(logs, notes.drops(), &keys, &records);
    for (const auto& [file, record] : records)
        logDroppedWrite(file, WriteLog::namesOf(record), record.keysWhole, record.reason);
    // The newest write of each key that the replay kept; the tables hold only older ones.
    std::map<std::string, uint64_t> newestKept;
    for (const auto& log : logs)
        for (const WriteLog::Record& record : log.second)
            for (size_t i = 0; record.kept && i < record.keys.size(); ++i)
                newestKept[record.keys[i]] = std::max(newestKept[record.keys[i]], record.sequence + i);
    leveldb::WriteBatch purge;
    std::map<std::string, leveldb::Status> left;
    for (const WriteLog::DroppedKey& dropped : keys) {
        const auto kept = newestKept.find(dropped.key);
        std::string value;
        if ((kept != newestKept.end() && kept->second >= dropped.olderBelow) || left.count(dropped.key) ||
            !db.Get(leveldb::ReadOptions(), dropped.key, &value).ok())
            continue;
        purge.Delete(dropped.key);
        left[dropped.key] = leveldb::Status::Corruption(dropped.reason + " in the write log " + dropped.file);
    }
    leveldb::WriteOptions synced;
    synced.sync = true;
    const bool purged = left.empty() || db.Write(synced, &purge).ok();
    for (const auto& [key, why] : left)
        logUnreadable(key, why, purged);
}

std::unique_ptr<leveldb::DB> openStore(const fs::path& folder, leveldb::Status* status) {
    std::unique_ptr<leveldb::DB> db = openDatabase(folder, true, status);
    if (!status->IsCorruption())
        return db;
    // The checked open also refuses a write log with a damaged record, which the plain one skips,
    // as the store always did: the plain open takes what the log still holds into a table, and
    // the checked one then goes through, unless the damage lies elsewhere. The plain open removes
    // the logs, so they are read before it, for what it drops.
    const ReadLogs logs = readLogs(folder);
    WriteLog::RecoveryNotes notes;
    db = openDatabase(folder, false, status, &notes);
    if (!status->ok())
        return nullptr;
    leaveOutDropped(*db, logs, notes);
    db.reset();
    return openDatabase(folder, true, status);
}

// Whether the database takes writes: leveldb answers a write with the error it keeps once a
// compaction failed, and the write of nothing changes nothing else.
leveldb::Status probeWrites(leveldb::DB& db) {
    leveldb::WriteBatch nothing;
    return db.Write(leveldb::WriteOptions(), &nothing);
}

// Whether the store's files can be written again: a file of kRoomToReopen bytes is, through the
// environment the database writes its own with, then removed.
bool hasRoom(const fs::path& folder) {
    leveldb::Env* env = leveldb::VorlynEnv::instance();
    const std::string probe = (folder / "ROOM-PROBE").string();
    leveldb::WritableFile* file = nullptr;
    leveldb::Status status = env->NewWritableFile(probe, &file);
    if (status.ok()) {
        const std::string block(64 * 1024, '\0');
        for (size_t written = 0; status.ok() && written < kRoomToReopen; written += block.size())
            status = file->Append(block);
        if (status.ok())
            status = file->Sync();
        const leveldb::Status closed = file->Close();
        if (status.ok())
            status = closed;
        delete file;
    }
    env->RemoveFile(probe);
    return status.ok();
}

// Reads the whole database through with checking; not OK when some part cannot be read.
leveldb::Status readThrough(leveldb::DB& db) {
    leveldb::ReadOptions verified;
    verified.verify_checksums = true;
    verified.fill_cache = false;
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator(verified));
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
    }
    return it->status();
}

struct CopyCounts {
    uint64_t kept = 0;
    uint64_t unreadable = 0;
};

// Puts into a fresh store in batches, the last one synced.
class BatchWriter {
public:
    explicit BatchWriter(leveldb::DB& target) : m_target(target) {}
    leveldb::Status put(const std::string& key, const std::string& value) {
        m_batch.Put(key, value);
        if (m_batch.ApproximateSize() < ValueStorage::kCompactAfterBytes)
            return leveldb::Status::OK();
        const leveldb::Status status = m_target.Write(leveldb::WriteOptions(), &m_batch);
        m_batch.Clear();
        return status;
    }
    leveldb::Status finish() {
        leveldb::WriteOptions synced;
        synced.sync = true;
        return m_target.Write(synced, &m_batch);
    }

private:
    leveldb::DB& m_target;
    leveldb::WriteBatch m_batch;
};

// Puts into `target` every key of `source` that reads whole, with the value a read of it gives.
// The keys are listed without checking, so that those of a damaged block show, and each is then
// read with it: what cannot be read is logged and left out; a key that a damaged block lists under
// a name nobody wrote reads as not stored (it lies outside its table's range) or as unreadable.
leveldb::Status copyReadable(leveldb::DB& source, leveldb::DB& target, CopyCounts* counts) {
    leveldb::ReadOptions listing;
    listing.fill_cache = false;
    std::unique_ptr<leveldb::Iterator> it(source.NewIterator(listing));
    BatchWriter writer(target);
    leveldb::Status status;
    for (it->SeekToFirst(); it->Valid() && status.ok(); it->Next()) {
        const std::string key = it->key().ToString();
        std::string value;
        leveldb::Status failure;
        switch (lookUpKey(source, key, &value, &failure)) {
        case Lookup::Found:
            status = writer.put(key, value);
            ++counts->kept;
            break;
        case Lookup::Unreadable:
            logUnreadable(key, failure, true);
            ++counts->unreadable;
            break;
        case Lookup::NotFound:
            break;
        }
    }
    return status.ok() ? writer.finish() : status;
}

void logDamaged(const fs::path& folder, const leveldb::Status& cause) {
    VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
        .setEventName(QStringLiteral("localStorageDamaged"))
        .addMetadata(QStringLiteral("path"), QString::fromStdString(folder.string()))
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(cause.ToString()));
}

void logUnavailable(const fs::path& folder, const leveldb::Status& why) {
    VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
        .setEventName(QStringLiteral("localStorageUnavailable"))
        .addMetadata(QStringLiteral("path"), QString::fromStdString(folder.string()))
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(why.ToString()));
}

// Sets the damaged `folder` aside, under the name `keptAs` receives, and moves `fresh` (when given)
// into its place. Should the move fail, the next open moves the fresh folder in. Only the newest
// damaged folder is kept, in place of the one set aside before, so that copies of a store damaged
// again and again neither fill the disk nor take every free name.
leveldb::Status replaceDamaged(const fs::path& folder, const fs::path* fresh, std::string* keptAs) {
    struct stat damaged {};
    if (::stat(folder.c_str(), &damaged) != 0 ||
        Win32::DamagedFile::setAside(folder.string(), damaged, keptAs) != Win32::DamagedFile::SetAside::Moved)
        return leveldb::Status::IOError(folder.string(), "the damaged folder could not be set aside");
    std::error_code error;
    if (fresh)
        fs::rename(*fresh, folder, error);
    return error ? leveldb::Status::IOError(fresh->string(), error.message()) : leveldb::Status::OK();
}

// Whether `folder` holds files of a store: a table, a write log or a MANIFEST.
bool holdsStore(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name.extension() == ".ldb" || name.extension() == ".sst" || name.extension() == ".log" ||
            name.string().rfind("MANIFEST-", 0) == 0)
            return true;
    }
    return false;
}

// The numbers of the tables in a folder, and the newest of its MANIFEST files (0 when none).
struct NumberedFiles {
    std::set<uint64_t> tables;
    uint64_t newestManifest = 0;
};

NumberedFiles numberedFiles(const fs::path& folder, std::error_code& error) {
    NumberedFiles found;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        const std::string text = name.string();
        uint64_t number = 0;
        if ((name.extension() == ".ldb" || name.extension() == ".sst") && StoreSalvage::numberOf(name, &number))
            found.tables.insert(number);
        else if (text.rfind("MANIFEST-", 0) == 0 && StoreSalvage::numberOf(text.substr(9), &number))
            found.newestManifest = std::max(found.newestManifest, number);
    }
    return found;
}

// The tables leveldb's "leveldb.sstables" lists for `db`: a line " <number>:<size>[...]" each.
std::set<uint64_t> liveTables(leveldb::DB& db) {
    std::set<uint64_t> live;
    std::string listing;
    if (!db.GetProperty("leveldb.sstables", &listing))
        return live;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        char* parsed = nullptr;
        if (line.size() > 1 && line[0] == ' ' && std::isdigit(static_cast<unsigned char>(line[1]))) {
            const uint64_t number = std::strtoull(line.c_str() + 1, &parsed, 10);
            if (*parsed == ':')
                live.insert(number);
        }
    }
    return live;
}

// When CURRENT alone is lost (garbage, empty, gone, or naming a missing file), the newest MANIFEST
// still names the tables, with the range of keys each holds, which tells what a damaged table can
// hide far better than its files alone. Opens the database it names in `copy`, made of hard links
// to the folder's files (leveldb writes no file it did not make, so the folder stays as it was)
// and a CURRENT naming that MANIFEST. Null when there is none, it cannot be read, or it lacks a
// table of the folder, which may hold newer entries than it names.
std::unique_ptr<leveldb::DB> openByNewestManifest(const fs::path& folder, const fs::path& copy) {
    std::error_code error;
    fs::remove_all(copy, error);
    const NumberedFiles files = numberedFiles(folder, error);
    if (error || files.newestManifest == 0 || !fs::create_directories(copy, error))
        return nullptr;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name != "CURRENT" && name != "LOCK" && it->is_regular_file())
            fs::create_hard_link(it->path(), copy / name, error);
    }
    if (error)
        return nullptr;
    char manifest[32];
    std::snprintf(manifest, sizeof manifest, "MANIFEST-%06llu\n", static_cast<unsigned long long>(files.newestManifest));
    leveldb::Status status =
        leveldb::WriteStringToFile(leveldb::VorlynEnv::instance(), manifest, (copy / "CURRENT").string());
    std::unique_ptr<leveldb::DB> db;
    if (status.ok())
        db = openStore(copy, &status);
    if (!status.ok())
        return nullptr;
    const std::set<uint64_t> live = liveTables(*db);
    for (const uint64_t table : files.tables)
        if (!live.count(table))
            return nullptr;
    return db;
}

// Opens the store in `folder`, which leveldb cannot open for damage to the files that name its
// tables (`cause`: CURRENT or a MANIFEST unreadable, or CURRENT gone). What its tables and write
// logs still hold that can be trusted goes into a fresh store beside it, which takes the folder's
// place as a rebuild's fresh store does. Null, with `status` not a corruption, when that could not
// be done (a full disk, unreadable files): the folder is left as it was, for a later open to try
// again; nothing is set aside.
std::unique_ptr<leveldb::DB> openRepaired(const fs::path& folder, const leveldb::Status& cause,
                                         leveldb::Status* status) {
    logDamaged(folder, cause);
    const fs::path fresh = rebuiltFolder(folder);
    std::error_code error;
    fs::remove_all(fresh, error);
    const fs::path scratch = folder.string() + ".salvage";
    CopyCounts counts;
    std::string from;
    if (std::unique_ptr<leveldb::DB> target = openDatabase(fresh, true, status)) {
        if (std::unique_ptr<leveldb::DB> named = openByNewestManifest(folder, scratch)) {
            from = "MANIFEST";
            *status = copyReadable(*named, *target, &counts);
        } else {
            from = "tables";
            BatchWriter writer(*target);
            StoreSalvage::Counts salvaged;
            *status = StoreSalvage::salvage(
                folder, scratch,
                [&writer](const std::string& key, const std::string& value) { return writer.put(key, value); },
                [](const std::string& key, const leveldb::Status& why) { logUnreadable(key, why, true); },
                &logDroppedWrite, &salvaged);
            if (status->ok())
                *status = writer.finish();
            counts.kept = salvaged.kept;
            counts.unreadable = salvaged.untrusted;
        }
    }
    fs::remove_all(scratch, error);
    std::string keptAs;
    if (status->ok())
        *status = replaceDamaged(folder, &fresh, &keptAs);
    std::unique_ptr<leveldb::DB> db;
    if (status->ok())
        db = openStore(folder, status);
    if (!status->ok()) {
        if (fs::exists(folder, error))
            fs::remove_all(fresh, error);
        // Not damage that an empty store would mend, as the caller would take a corruption.
        if (status->IsCorruption())
            *status = leveldb::Status::IOError(folder.string(), status->ToString());
        return nullptr;
    }
    VORLYN_LOG(Vorlyn::Logging::Warning, "ValueStorage")
        .setEventName(QStringLiteral("localStorageRebuilt"))
        .addMetadata(QStringLiteral("path"), QString::fromStdString(folder.string()))
        .addMetadata(QStringLiteral("keptAs"), QString::fromStdString(keptAs))
        .addMetadata(QStringLiteral("kept"), static_cast<qulonglong>(counts.kept))
        .addMetadata(QStringLiteral("unreadable"), static_cast<qulonglong>(counts.unreadable))
        .addMetadata(QStringLiteral("from"), QString::fromStdString(from));
    return db;
}

}  // namespace

ValueStorage::OpenError::OpenError(const std::string& folder, bool corruption, const std::string& reason)
    : std::runtime_error("Unable to create the ValueStorage at: " + folder), m_corruption(corruption), m_reason(reason) {}

ValueStorage::RepairRunner ValueStorage::setRepairRunner(RepairRunner runner) {
    Vorlyn::MutexLock held(g_repairRunnerMutex);
    std::swap(runner, g_repairRunner);
    return runner;
}

ValueStorage::ValueStorage(const fs::path& folder) : m_folder(folder) {
    leveldb::FileLock* folderLock = nullptr;
    const leveldb::Status locked = leveldb::VorlynEnv::instance()->LockFile(folder.string() + ".lock", &folderLock);
    if (!locked.ok())
        throw OpenError(folder.string(), false, locked.ToString());
    m_held.reset(folderLock);
    // A rebuild that ended between setting the damaged folder aside and moving the fresh one in.
    std::error_code error;
    if (!fs::exists(folder, error) && fs::is_directory(rebuiltFolder(folder), error))
        fs::rename(rebuiltFolder(folder), folder, error);
    leveldb::Status status;
    std::unique_ptr<leveldb::DB> db;
    // leveldb takes a folder without CURRENT for a new database, and deletes every table in it.
    if (fs::exists(folder / "CURRENT", error) || !holdsStore(folder))
        db = openStore(folder, &status);
    else
        status = leveldb::Status::Corruption(folder.string(), "no CURRENT file names the tables");
    if (status.IsCorruption()) {
        const auto repair = [&] { db = openRepaired(folder, status, &status); };
        RepairRunner runner;
        {
            Vorlyn::MutexLock held(g_repairRunnerMutex);
            runner = g_repairRunner;
        }
        runner ? runner(repair) : repair();
    }
    if (!status.ok())
        throw OpenError(folder.string(), status.IsCorruption(), status.ToString());
    Vorlyn::ExclusiveLock held(m_dbLock);
    m_db = std::move(db);
}

void ValueStorage::release(leveldb::FileLock* lock) {
    if (lock)
        leveldb::VorlynEnv::instance()->UnlockFile(lock);
}

ValueStorage::~ValueStorage() {
    if (m_compaction.joinable())
        m_compaction.join();
}

bool ValueStorage::has(const std::string& key) { return lookUp(key, nullptr); }

bool ValueStorage::get(const std::string& key, std::vector<char>& out) { return lookUp(key, &out); }

bool ValueStorage::available() {
    Vorlyn::SharedLock db(m_dbLock);
    return m_db != nullptr;
}

bool ValueStorage::lookUp(const std::string& key, std::vector<char>* out) {
    leveldb::Status failure;
    leveldb::Status purge;
    uint64_t seen;
    std::string value;
    {
        Vorlyn::SharedLock db(m_dbLock);
        if (!m_db)
            return false;
        seen = m_generation;
        Lookup found = lookUpKey(*m_db, key, out ? &value : nullptr, &failure);
        if (found == Lookup::Unreadable) {
            Vorlyn::MutexLock held(m_writeLock);
            // Read again where no write can come between the read and the purge: another thread
            // may purge the key too, and must not delete a value written since its read.
            found = lookUpKey(*m_db, key, out ? &value : nullptr, &failure);
            if (found == Lookup::Unreadable) {
                // What cannot be read is gone for the program; keeping it would fail every later
                // read the same way, and a later write of the key starts afresh.
                leveldb::WriteOptions options;
                options.sync = true;
                purge = m_db->Delete(options, key);
            }
        }
        if (found != Lookup::Unreadable) {
            if (found == Lookup::Found && out)
                out->assign(value.begin(), value.end());
            return found == Lookup::Found;
        }
    }
    logUnreadable(key, failure, purge.ok());
    if (!purge.ok() && refusedForDamage(seen, purge))
        recover(seen, purge);
    else
        written(key.size());
    return false;
}

bool ValueStorage::put(const std::string& key, const std::vector<char>& bytes) {
    leveldb::WriteBatch batch;
    batch.Put(key, leveldb::Slice(bytes.data(), bytes.size()));
    return apply(batch, false, key.size() + bytes.size());
}

bool ValueStorage::remove(const std::string& key) {
    leveldb::WriteBatch batch;
    batch.Delete(key);
    return apply(batch, true, key.size());
}

std::vector<std::string> ValueStorage::keysWithPrefix(const std::string& prefix) {
    leveldb::ReadOptions options;
    options.verify_checksums = true;
    options.fill_cache = false;
    std::vector<std::string> keys;
    leveldb::Status status;
    {
        Vorlyn::SharedLock db(m_dbLock);
        if (!m_db)
            return keys;
        std::unique_ptr<leveldb::Iterator> it(m_db->NewIterator(options));
        for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next())
            keys.push_back(it->key().ToString());
        status = it->status();
    }
    if (!status.ok()) {
        VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
            .setEventName(QStringLiteral("localStorageKeysUnreadable"))
            .addMetadata(QStringLiteral("prefix"), QString::fromStdString(prefix))
            .addMetadata(QStringLiteral("reason"), QString::fromStdString(status.ToString()));
    }
    return keys;
}

bool ValueStorage::removeUnsynced(const std::vector<std::string>& keys) {
    leveldb::WriteBatch batch;
    uint64_t bytes = 0;
    for (const std::string& key : keys) {
        batch.Delete(key);
        bytes += key.size();
    }
    return apply(batch, false, bytes);
}

bool ValueStorage::apply(leveldb::WriteBatch& batch, bool sync, uint64_t bytes) {
    leveldb::WriteOptions options;
    options.sync = sync;
    leveldb::Status status;
    for (bool again = false;; again = true) {
        uint64_t seen;
        {
            Vorlyn::SharedLock db(m_dbLock);
            if (!m_db)
                return false;
            seen = m_generation;
            Vorlyn::MutexLock held(m_writeLock);
            status = m_db->Write(options, &batch);
        }
        // A write is refused for damage once a compaction met it (a table that fails its check, or
        // one cut short and read past its end), and then every later one is: the write is made
        // again in the rebuilt store.
        if (status.ok() || again)
            break;
        if (refusedForDamage(seen, status) ? !recover(seen, status) : !reopenAfter(seen, status))
            break;
    }
    written(bytes);
    return status.ok();
}

void ValueStorage::written(uint64_t bytes) {
    Vorlyn::MutexLock held(m_compactionLock);
    m_writtenSinceCompaction += bytes;
    if (m_writtenSinceCompaction < m_compactionBound)
        return;
    m_writtenSinceCompaction = 0;
    if (m_compacting) {
        m_compactAgain = true;
        return;
    }
    // A thread that has ended its work: joined at once.
    if (m_compaction.joinable())
        m_compaction.join();
    m_compacting = true;
    m_compaction = std::thread([this] { compact(); });
}

void ValueStorage::compact() {
    for (;;) {
        compactOnce();
        const uint64_t left = folderBytes(m_folder);
        Vorlyn::MutexLock held(m_compactionLock);
        // A store larger than the bound is compacted again only once as much again was written,
        // so that no write costs more than twice its bytes in compaction.
        m_compactionBound = std::max(kCompactAfterBytes, left);
        if (!m_compactAgain) {
            m_compacting = false;
            return;
        }
        m_compactAgain = false;
    }
}

void ValueStorage::compactOnce() {
    uint64_t seen;
    leveldb::Status damage;
    leveldb::Status refused;
    {
        Vorlyn::SharedLock db(m_dbLock);
        if (!m_db)
            return;
        seen = m_generation;
        // leveldb checks what it compacts and fails on damage, after which it refuses every write:
        // damage that a read-through shows is mended by a rebuild instead.
        damage = readThrough(*m_db);
        if (damage.ok()) {
            // The whole key range: the memory table goes to a table and every level is merged
            // into the one below it, which drops what was written over or deleted.
            m_db->CompactRange(nullptr, nullptr);
            refused = probeWrites(*m_db);
            if (!refused.ok())
                damage = refused.IsCorruption() ? refused : readThrough(*m_db);
        }
    }
    if (!damage.ok()) {
        recover(seen, damage);
        return;
    }
    // Not for damage: a full disk, most likely. The writes are refused until the store is opened
    // again.
    if (refused.ok() || m_compactionFailureLogged)
        return;
    m_compactionFailureLogged = true;
    VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
        .setEventName(QStringLiteral("localStorageCompactionFailed"))
        .addMetadata(QStringLiteral("path"), QString::fromStdString(m_folder.string()))
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(refused.ToString()));
}

bool ValueStorage::refusedForDamage(uint64_t seenGeneration, const leveldb::Status& refusal) {
    if (refusal.IsCorruption())
        return true;
    Vorlyn::SharedLock db(m_dbLock);
    if (!m_db)
        return false;
    // Rebuilt since the write was refused: it is made again.
    if (m_generation != seenGeneration)
        return true;
    {
        // A full disk refuses every write alike: the store is read through once for each reason.
        Vorlyn::MutexLock held(m_writeLock);
        if (refusal.ToString() == m_refusalReadThrough)
            return false;
        m_refusalReadThrough = refusal.ToString();
    }
    return !readThrough(*m_db).ok();
}

bool ValueStorage::recover(uint64_t seenGeneration, const leveldb::Status& cause) {
    Vorlyn::ExclusiveLock db(m_dbLock);
    if (m_generation == seenGeneration) {
        ++m_generation;
        rebuild(cause);
    }
    return m_db != nullptr;
}

bool ValueStorage::reopenAfter(uint64_t seenGeneration, const leveldb::Status& refusal) {
    if (!refusal.IsIOError())
        return false;
    Vorlyn::ExclusiveLock db(m_dbLock);
    if (m_generation != seenGeneration)
        return m_db != nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (!m_db || now - m_lastReopen < std::chrono::seconds(1))
        return false;
    m_lastReopen = now;
    // Closed, the store serves nothing until it opens again: only a database that keeps the error
    // is opened again, and only once its files can be written.
    if (probeWrites(*m_db).ok() || !hasRoom(m_folder))
        return false;
    ++m_generation;
    m_db.reset();
    leveldb::Status status;
    m_db = openStore(m_folder, &status);
    if (!m_db) {
        logUnavailable(m_folder, status);
        return false;
    }
    VORLYN_LOG(Vorlyn::Logging::Warning, "ValueStorage")
        .setEventName(QStringLiteral("localStorageReopened"))
        .addMetadata(QStringLiteral("path"), QString::fromStdString(m_folder.string()))
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(refusal.ToString()));
    return true;
}

void ValueStorage::rebuild(const leveldb::Status& cause) {
    logDamaged(m_folder, cause);
    const fs::path fresh = rebuiltFolder(m_folder);
    std::error_code error;
    // What an earlier rebuild left half filled.
    fs::remove_all(fresh, error);
    leveldb::Status status;
    CopyCounts counts;
    if (std::unique_ptr<leveldb::DB> target = openDatabase(fresh, true, &status))
        status = copyReadable(*m_db, *target, &counts);
    m_db.reset();
    std::string keptAs;
    if (status.ok())
        status = replaceDamaged(m_folder, &fresh, &keptAs);
    if (status.ok())
        m_db = openDatabase(m_folder, true, &status);
    if (!status.ok()) {
        m_db.reset();
        if (fs::exists(m_folder, error))
            fs::remove_all(fresh, error);
        logUnavailable(m_folder, status);
        return;
    }
    VORLYN_LOG(Vorlyn::Logging::Warning, "ValueStorage")
        .setEventName(QStringLiteral("localStorageRebuilt"))
        .addMetadata(QStringLiteral("path"), QString::fromStdString(m_folder.string()))
        .addMetadata(QStringLiteral("keptAs"), QString::fromStdString(keptAs))
        .addMetadata(QStringLiteral("kept"), static_cast<qulonglong>(counts.kept))
        .addMetadata(QStringLiteral("unreadable"), static_cast<qulonglong>(counts.unreadable));
}

template <class T>
bool ValueStorage::putObject(const std::string& key, const T& value) {
    std::ostringstream stream;
    try {
        boost::archive::binary_oarchive archive(stream);
        archive << value;
    } catch (const std::exception&) {
        return false;
    }
    const std::string text = stream.str();
    return put(key, std::vector<char>(text.begin(), text.end()));
}

template <class T>
bool ValueStorage::getObject(const std::string& key, T& value) {
    std::vector<char> bytes;
    if (!get(key, bytes))
        return false;
    try {
        Vorlyn::BoundedBinaryIArchive archive(bytes.data(), bytes.size());
        archive >> value;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

template bool ValueStorage::putObject<std::string>(const std::string& key, const std::string& value);
template bool ValueStorage::getObject<std::string>(const std::string& key, std::string& value);
