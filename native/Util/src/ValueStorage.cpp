/*
 * Keeps byte values under string keys in a LevelDB database in one folder. The constructor opens
 * or creates the database and throws OpenError when that fails, so the methods of a finished
 * object can use m_db without checking it. Both has and get go through the same exact-key lookup;
 * put and remove turn LevelDB's status into a bool.
 */
#include "Util/src/ValueStorage.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>

#include "Util/src/VorlynEnv.h"

namespace {

// Presence and reading seek to the first key at or after the asked one and compare it, so a key
// that is a proper prefix of a stored key is not found.
bool seekExact(leveldb::DB& db, const std::string& key, std::vector<char>* out) {
    leveldb::ReadOptions options;
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator(options));
    it->Seek(key);
    // With "ab" stored and "a" asked, the seek lands on "ab" and only the comparison rejects it.
    // Past the last key the iterator is not valid and key() must not be called.
    if (!it->Valid() || it->key() != leveldb::Slice(key))
        return false;
    if (out) {
        // The slice points into the iterator's memory, so the bytes are copied before the iterator
        // goes.
        const leveldb::Slice value = it->value();
        out->assign(value.data(), value.data() + value.size());
    }
    return true;
}

}  // namespace

ValueStorage::OpenError::OpenError(const std::string& folder, bool corruption, const std::string& reason)
    : std::runtime_error("Unable to create the ValueStorage at: " + folder), m_corruption(corruption), m_reason(reason) {}

ValueStorage::ValueStorage(const std::filesystem::path& folder) {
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

ValueStorage::~ValueStorage() = default;

bool ValueStorage::has(const std::string& key) { return seekExact(*m_db, key, nullptr); }

bool ValueStorage::get(const std::string& key, std::vector<char>& out) { return seekExact(*m_db, key, &out); }

bool ValueStorage::put(const std::string& key, const std::vector<char>& bytes) {
    leveldb::WriteOptions options;
    // An unsynced write can be lost if the machine crashes; remove waits for the disk.
    options.sync = false;
    return m_db->Put(options, key, leveldb::Slice(bytes.data(), bytes.size())).ok();
}

bool ValueStorage::remove(const std::string& key) {
    leveldb::WriteOptions options;
    options.sync = true;
    return m_db->Delete(options, key).ok();
}
