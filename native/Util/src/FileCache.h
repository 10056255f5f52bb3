#pragma once
// An index of cached files that keeps their total size under a byte limit by evicting the least
// recently used entries and deleting their files. Owners write a file into the cache's folder
// first, then insert it under a key; the index survives restarts in an INI file that the owner
// names ("cache.ini" for streamed audio, "albumArt.ini" for album art).
//
// The cache only ever deletes files inside its own folder: a path from a damaged index or a
// careless owner that points elsewhere is refused with a logged error, never deleted.
//
// Thread: no lock and no thread affinity; an owner that calls it from several threads serialises
// the calls itself. Failures: false or an empty text, as each call says; nothing throws.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Util/src/FileCacheIndex.h"

namespace Vorlyn {

class FileCache {
public:
    struct Entry {
        QString path;
        QDateTime date;  // UTC time of the insert, or the value read from the index
        int64_t size = 0;  // bytes when inserted, or the value read from the index
        std::list<QString>::iterator recencyPosition;
    };

    static constexpr uint64_t kDefaultMaxBytes = 10ull * 1024 * 1024 * 1024;

    // `folder` is where the cached files live; only files inside it are ever indexed or deleted.
    explicit FileCache(const QString& folder);
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Indexes the file at `path` (an absolute path inside the folder) under `key` as the most recently used entry and
    // trims to the limit, which evicts the new entry too when it alone is larger than the limit.
    // True when the key is in the index afterwards or was evicted by that trim; a key already
    // present keeps its old entry and the given file is left alone (also true). False for an empty
    // key, a path that is not an existing file, or a file outside the folder (logged).
    bool insert(const QString& key, const QString& path);
    // The entry's path, making it the most recently used; empty for an unknown key. The entry's date
    // is not touched and the file's existence is not checked.
    QString get(const QString& key);
    // The entry without touching recency; null for an unknown key. Valid until the next change.
    const Entry* peek(const QString& key) const;
    bool contains(const QString& key) const { return m_entries.count(key) != 0; }
    int count() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    // The keys from the most to the least recently used.
    QStringList keys() const;

    // Drops the entry and deletes its file when it still exists, subtracting the file's size on disk
    // from the total. False for an unknown key.
    bool remove(const QString& key);
    // Removes every entry, deleting the files, and sets the total to 0.
    void clear();

    uint64_t maxSize() const { return m_maxBytes; }
    // Trims nothing by itself: the next insert, removal or load brings the total under the limit.
    void setMaxSize(uint64_t bytes) { m_maxBytes = bytes; }
    uint64_t currentSize() const { return m_totalBytes; }

    // Evicts least recently used entries until the total is at most `limit` or the index is empty.
    void trimToSize(uint64_t limit);
    // Adds `delta` to the total (clamped to the range of the total, never wrapping), trims to the
    // limit and answers whether the index is empty; an empty index accounts 0 bytes.
    bool adjustSize(int64_t delta);

    // Replaces the index with the one in the INI file at `indexPath`, most recent first, evicting
    // rows that no longer fit under the limit as they are read. Rows without a key, repeating an
    // earlier key or naming a file outside the folder are skipped with one logged warning; a
    // negative size counts as 0; a date that is not valid is read as none (an invalid QDateTime),
    // a valid one in UTC; a stated row count beyond the rows the file holds reads the rows it
    // holds. A limit that does not parse keeps the current one (logged). False, with nothing
    // changed, when the file does not exist, or when the toolkit cannot read it (a value claims
    // more items than can be allocated; logged).
    bool load(const QString& indexPath);
    // What the index file holds: the limit and every entry, most recent first.
    struct Snapshot {
        qlonglong limit = 0;
        std::vector<FileCacheIndex::Row> rows;
    };
    Snapshot snapshot() const;
    // Writes `snapshot` to the INI file at `indexPath`, replacing it whole by renaming a fresh file
    // ("<indexPath>.new") over it: the bytes written, or -1, logged, when the file cannot be written;
    // the old index is then left as it was. It touches no cache, so an owner may write a snapshot
    // taken under its lock after letting the lock go.
    static int64_t write(const QString& indexPath, const Snapshot& snapshot);
    // Writes the snapshot of now; false, logged, when the file cannot be written.
    bool save(const QString& indexPath) const { return write(indexPath, snapshot()) >= 0; }

private:
    // Lexical test on the cleaned path, which must be absolute: cheap enough for every row of a
    // large index.
    bool isInsideFolder(const QString& path) const;
    // The same test on resolved paths, so that neither ".." nor a symbolic link leads a deletion out.
    bool resolvesInsideFolder(const QString& path) const;
    void addEntry(const QString& key, const QString& path, const QDateTime& date, int64_t size, bool mostRecent);
    // Takes the entry out and deletes its file when it exists inside the folder, subtracting the
    // file's size on disk; true when a file was deleted. Never trims.
    bool dropEntry(std::map<QString, Entry>::iterator it);
    void addClamped(int64_t delta);

    QString m_folder;  // cleaned absolute path, without a trailing slash
    std::list<QString> m_recency;  // most recently used first
    std::map<QString, Entry> m_entries;
    uint64_t m_maxBytes = kDefaultMaxBytes;
    uint64_t m_totalBytes = 0;
};

}  // namespace Vorlyn
