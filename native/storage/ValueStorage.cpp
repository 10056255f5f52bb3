#include "storage/ValueStorage.h"

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <system_error>

#include "Util/src/LogStream.h"
#include "storage/BoundedBinaryIArchive.h"
#include "storage/VorlynEnv.h"

namespace {

enum class Lookup { Found, NotFound, Unreadable };

// A point read with checksums verified. Never an iterator: a seek that meets a damaged block skips
// it and surfaces the key's older entry from a lower level (a superseded value, or one deleted),
// while a read of the key stops at the damage. And once a damaged key is purged, its deletion is
// found first, so it is neither reported nor purged again.
Lookup lookUpKey(leveldb::DB& db, const std::string& key, std::vector<char>* out, leveldb::Status* failure) {
    leveldb::ReadOptions options;
    options.verify_checksums = true;
    std::string value;
    *failure = db.Get(options, key, &value);
    if (failure->ok()) {
        if (out)
            out->assign(value.begin(), value.end());
        return Lookup::Found;
    }
    return failure->IsNotFound() ? Lookup::NotFound : Lookup::Unreadable;
}

// The bytes of the files in `folder`; a file that goes while it is counted (leveldb removes files
// as it compacts) counts as nothing.
uint64_t folderBytes(const std::filesystem::path& folder) {
    uint64_t total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        const uintmax_t size = it->file_size(sizeError);
        if (!sizeError)
            total += size;
    }
    return total;
}

}  // namespace

ValueStorage::OpenError::OpenError(const std::string& folder, bool corruption, const std::string& reason)
    : std::runtime_error("Unable to create the ValueStorage at: " + folder), m_corruption(corruption), m_reason(reason) {}

ValueStorage::ValueStorage(const std::filesystem::path& folder) : m_folder(folder) {
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = leveldb::VorlynEnv::instance();
    options.compression = leveldb::kNoCompression;
    leveldb::DB* db = nullptr;
    const leveldb::Status status = leveldb::DB::Open(options, folder.string(), &db);
    if (!status.ok())
        throw OpenError(folder.string(), status.IsCorruption(), status.ToString());
    m_db.reset(db);
}

ValueStorage::~ValueStorage() {
    if (m_compaction.joinable())
        m_compaction.join();
}

bool ValueStorage::has(const std::string& key) { return lookUp(key, nullptr); }

bool ValueStorage::get(const std::string& key, std::vector<char>& out) { return lookUp(key, &out); }

bool ValueStorage::lookUp(const std::string& key, std::vector<char>* out) {
    leveldb::Status failure;
    Lookup found = lookUpKey(*m_db, key, out, &failure);
    if (found != Lookup::Unreadable)
        return found == Lookup::Found;
    bool purged = false;
    {
        Vorlyn::MutexLock held(m_writeLock);
        // Read again where no write can come between the read and the purge: the compaction
        // thread purges too, and must not delete a value the page wrote since its read.
        found = lookUpKey(*m_db, key, out, &failure);
        if (found != Lookup::Unreadable)
            return found == Lookup::Found;
        // What cannot be read is gone for the program; keeping it would fail every later read the
        // same way, and a later write of the key starts afresh.
        leveldb::WriteOptions options;
        options.sync = true;
        purged = m_db->Delete(options, key).ok();
    }
    written(key.size());
    VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
        .setEventName(QStringLiteral("localStorageValueUnreadable"))
        .addMetadata(QStringLiteral("key"), QString::fromStdString(key))
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(failure.ToString()))
        .addMetadata(QStringLiteral("purged"), purged);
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
    std::unique_ptr<leveldb::Iterator> it(m_db->NewIterator(options));
    std::vector<std::string> keys;
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next())
        keys.push_back(it->key().ToString());
    if (!it->status().ok()) {
        VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
            .setEventName(QStringLiteral("localStorageKeysUnreadable"))
            .addMetadata(QStringLiteral("prefix"), QString::fromStdString(prefix))
            .addMetadata(QStringLiteral("reason"), QString::fromStdString(it->status().ToString()));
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
    bool applied;
    {
        Vorlyn::MutexLock held(m_writeLock);
        applied = m_db->Write(options, &batch).ok();
    }
    written(bytes);
    return applied;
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
        purgeUnreadable();
        // The whole key range: the memory table goes to a table and every level is merged into the
        // one below it, which drops what was written over or deleted.
        m_db->CompactRange(nullptr, nullptr);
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

void ValueStorage::purgeUnreadable() {
    leveldb::ReadOptions verified;
    verified.verify_checksums = true;
    verified.fill_cache = false;
    std::unique_ptr<leveldb::Iterator> it(m_db->NewIterator(verified));
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
    }
    if (it->status().ok())
        return;
    // Which keys a damaged block holds shows only when each is read: they are listed without the
    // check, then each is read with it, which logs and purges what cannot be read. The compaction
    // then drops the damaged entries under their deletions.
    leveldb::ReadOptions unverified;
    unverified.fill_cache = false;
    std::vector<std::string> keys;
    it.reset(m_db->NewIterator(unverified));
    for (it->SeekToFirst(); it->Valid(); it->Next())
        keys.push_back(it->key().ToString());
    it.reset();
    for (const std::string& key : keys)
        lookUp(key, nullptr);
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
