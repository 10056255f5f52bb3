#include "storage/ValueStorage.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>

#include "Util/src/LogStream.h"
#include "storage/VorlynEnv.h"

namespace {

enum class Lookup { Found, NotFound, Unreadable };

// Presence and reading seek to the first key at or after the asked one and compare it, so a key
// that is a proper prefix of a stored key is not found. Blocks are read with their checksums
// verified: a damaged block fails the read instead of being served as a value.
Lookup seekExact(leveldb::DB& db, const std::string& key, std::vector<char>* out, leveldb::Status* failure) {
    leveldb::ReadOptions options;
    options.verify_checksums = true;
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator(options));
    it->Seek(key);
    if (it->Valid() && it->key() == leveldb::Slice(key)) {
        if (out) {
            const leveldb::Slice value = it->value();
            out->assign(value.data(), value.data() + value.size());
        }
        return Lookup::Found;
    }
    *failure = it->status();
    return failure->ok() ? Lookup::NotFound : Lookup::Unreadable;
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

bool ValueStorage::has(const std::string& key) { return lookUp(key, nullptr); }

bool ValueStorage::get(const std::string& key, std::vector<char>& out) { return lookUp(key, &out); }

bool ValueStorage::lookUp(const std::string& key, std::vector<char>* out) {
    leveldb::Status failure;
    const Lookup found = seekExact(*m_db, key, out, &failure);
    if (found != Lookup::Unreadable)
        return found == Lookup::Found;
    // What cannot be read is gone for the program; keeping it would fail every later read the same
    // way, and a later write of the key starts afresh.
    const bool purged = remove(key);
    VORLYN_LOG(Vorlyn::Logging::Error, "ValueStorage")
        .setEventName(QStringLiteral("localStorageValueUnreadable"))
        .addMetadata(QStringLiteral("key"), QString::fromStdString(key))
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(failure.ToString()))
        .addMetadata(QStringLiteral("purged"), purged);
    return false;
}

bool ValueStorage::put(const std::string& key, const std::vector<char>& bytes) {
    leveldb::WriteOptions options;
    options.sync = false;
    return m_db->Put(options, key, leveldb::Slice(bytes.data(), bytes.size())).ok();
}

bool ValueStorage::remove(const std::string& key) {
    leveldb::WriteOptions options;
    options.sync = true;
    return m_db->Delete(options, key).ok();
}
