#include "Util/src/FileCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "Util/src/FileCacheIndex.h"
#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

const QString kKeyMetadata = QStringLiteral("key");
const QString kPathMetadata = QStringLiteral("path");

QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether `path` is absolute with no empty, "." or ".." part and no trailing slash: its own clean
// absolute form, which saves the toolkit's path handling for nearly every row of an index.
bool isCleanAbsolute(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    int partStart = 1;
    for (int i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != QLatin1Char('/'))
            continue;
        const QStringRef part = path.midRef(partStart, i - partStart);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        partStart = i + 1;
    }
    return true;
}

bool isBelow(const QString& path, const QString& folder) {
    return !folder.isEmpty() && path.size() > folder.size() + 1 && path.startsWith(folder) &&
           path.at(folder.size()) == QLatin1Char('/');
}

}  // namespace

FileCache::FileCache(const QString& folder) : m_folder(cleanAbsolute(folder)) {}

bool FileCache::isInsideFolder(const QString& path) const {
    // A relative path would depend on the working folder of whichever process reads the index.
    return !QDir::isRelativePath(path) && isBelow(isCleanAbsolute(path) ? path : cleanAbsolute(path), m_folder);
}

bool FileCache::resolvesInsideFolder(const QString& path) const {
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString folder = QFileInfo(m_folder).canonicalFilePath();
    return !file.isEmpty() && isBelow(file, folder);
}

void FileCache::addEntry(const QString& key, const QString& path, const QDateTime& date, int64_t size,
                         bool mostRecent) {
    const auto position = mostRecent ? m_recency.insert(m_recency.begin(), key) : m_recency.insert(m_recency.end(), key);
    m_entries[key] = Entry{path, date, size, position};
}

bool FileCache::insert(const QString& key, const QString& path) {
    const QFileInfo file(path);
    if (key.isEmpty() || !file.isFile())
        return false;
    const int64_t size = file.size();
    if (contains(key)) {
        VORLYN_LOG(Logging::Info, "FileCache")
            .setEventName(QStringLiteral("fileCacheInsertAlreadyHasKey"))
            .addMetadata(kKeyMetadata, key);
        return true;
    }
    if (!isInsideFolder(path)) {
        VORLYN_LOG(Logging::Error, "FileCache")
            .setEventName(QStringLiteral("fileCacheInsertOutsideFolder"))
            .addMetadata(kKeyMetadata, key)
            .addMetadata(kPathMetadata, path)
            .addMetadata(QStringLiteral("folder"), m_folder);
        return false;
    }
    addEntry(key, path, QDateTime::currentDateTimeUtc(), size, true);
    VORLYN_LOG(Logging::Trace, "FileCache") << "Insert file to file cache: " << path << ", key " << key;
    adjustSize(size);
    return true;
}

QString FileCache::get(const QString& key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return QString();
    // Moves the list node itself, so the entry's position stays valid.
    m_recency.splice(m_recency.begin(), m_recency, it->second.recencyPosition);
    return it->second.path;
}

const FileCache::Entry* FileCache::peek(const QString& key) const {
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

QStringList FileCache::keys() const {
    QStringList result;
    result.reserve(static_cast<int>(m_recency.size()));
    for (const QString& key : m_recency)
        result << key;
    return result;
}

bool FileCache::dropEntry(std::map<QString, Entry>::iterator it) {
    const QString key = it->first;
    const QString path = it->second.path;
    m_recency.erase(it->second.recencyPosition);
    m_entries.erase(it);

    const QFileInfo file(path);
    bool deleted = false;
    if (file.exists()) {
        if (resolvesInsideFolder(path)) {
            VORLYN_LOG(Logging::Trace, "FileCache") << "Remove file from file cache: " << path << ", key " << key;
            addClamped(-file.size());
            QFile::remove(path);
            deleted = true;
        } else {
            VORLYN_LOG(Logging::Error, "FileCache")
                .setEventName(QStringLiteral("fileCacheRefusedDeleteOutsideFolder"))
                .addMetadata(kKeyMetadata, key)
                .addMetadata(kPathMetadata, path)
                .addMetadata(QStringLiteral("folder"), m_folder);
        }
    }
    // A vanished file leaves its bytes in the total, but an empty index never accounts any.
    if (m_entries.empty())
        m_totalBytes = 0;
    return deleted;
}

bool FileCache::remove(const QString& key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    if (dropEntry(it))
        trimToSize(m_maxBytes);
    return true;
}

void FileCache::clear() {
    while (!m_entries.empty())
        dropEntry(m_entries.find(m_recency.back()));
    m_totalBytes = 0;
}

void FileCache::trimToSize(uint64_t limit) {
    // Iterative on purpose: an index of many thousand entries may be evicted in one call.
    while (m_totalBytes > limit && !m_entries.empty() && !m_recency.empty())
        dropEntry(m_entries.find(m_recency.back()));
}

void FileCache::addClamped(int64_t delta) {
    // Sizes on disk drift from the recorded ones; a wrapped total would look huge and evict all.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    if (delta < 0) {
        const uint64_t down = uint64_t(0) - static_cast<uint64_t>(delta);
        m_totalBytes = down >= m_totalBytes ? 0 : m_totalBytes - down;
    } else {
        const uint64_t up = static_cast<uint64_t>(delta);
        m_totalBytes = up >= kMax - m_totalBytes ? kMax : m_totalBytes + up;
    }
}

bool FileCache::adjustSize(int64_t delta) {
    addClamped(delta);
    trimToSize(m_maxBytes);
    if (m_entries.empty())
        m_totalBytes = 0;
    return m_entries.empty();
}

bool FileCache::load(const QString& indexPath) {
    if (!QFileInfo(indexPath).isFile())
        return false;
    // The file is read whole before anything changes: the toolkit sizes a list inside a value by
    // the count the file claims before it reads an item, and a damaged count beyond what can be
    // allocated throws from wherever the section is first read.
    FileCacheIndex::Contents contents;
    try {
        contents = FileCacheIndex::read(indexPath);
    } catch (const std::bad_alloc&) {
        VORLYN_LOG(Logging::Error, "FileCache")
            .setEventName(QStringLiteral("fileCacheIndexUnreadable"))
            .addMetadata(QStringLiteral("index"), indexPath);
        return false;
    }

    if (contents.limit) {
        m_maxBytes = static_cast<uint64_t>(*contents.limit);
    } else if (contents.limitUnreadable) {
        // Read as 0, a damaged limit would delete every cached file and evict every insert.
        VORLYN_LOG(Logging::Warning, "FileCache")
            .setEventName(QStringLiteral("fileCacheIndexLimitUnreadable"))
            .addMetadata(QStringLiteral("index"), indexPath)
            .addMetadata(QStringLiteral("value"), contents.limitText)
            .addMetadata(QStringLiteral("maxCacheSize"), static_cast<qulonglong>(m_maxBytes));
    }

    m_entries.clear();
    m_recency.clear();
    m_totalBytes = 0;

    int withoutKey = 0, repeatedKey = 0, outsideFolder = 0, negativeSize = 0;
    for (FileCacheIndex::Row& row : contents.rows) {
        // Rows come most recent first, so the first row of a key is the one that counts.
        if (row.key.isEmpty()) {
            ++withoutKey;
            continue;
        }
        if (contains(row.key)) {
            ++repeatedKey;
            continue;
        }
        if (!isInsideFolder(row.path)) {
            ++outsideFolder;
            continue;
        }
        if (row.size < 0) {
            ++negativeSize;
            row.size = 0;
        }
        // A date in a time zone the toolkit does not know reads as invalid, and the toolkit's
        // writer crashes on it when the index is saved: only a valid date is kept, in UTC.
        addEntry(row.key, row.path, row.date.isValid() ? row.date.toUTC() : QDateTime(), row.size, false);
        adjustSize(row.size);
    }

    if (withoutKey + repeatedKey + outsideFolder + negativeSize + contents.missingRows > 0) {
        VORLYN_LOG(Logging::Warning, "FileCache")
            .setEventName(QStringLiteral("fileCacheIndexDamaged"))
            .addMetadata(QStringLiteral("index"), indexPath)
            .addMetadata(QStringLiteral("rowsMissing"), contents.missingRows)
            .addMetadata(QStringLiteral("rowsWithoutKey"), withoutKey)
            .addMetadata(QStringLiteral("rowsRepeatingKey"), repeatedKey)
            .addMetadata(QStringLiteral("rowsOutsideFolder"), outsideFolder)
            .addMetadata(QStringLiteral("rowsWithNegativeSize"), negativeSize);
    }
    return true;
}

FileCache::Snapshot FileCache::snapshot() const {
    Snapshot snapshot;
    // The limit is written signed: the largest reads back as -1 and converts back to all ones.
    snapshot.limit = static_cast<qlonglong>(m_maxBytes);
    snapshot.rows.reserve(m_entries.size());
    for (const QString& key : m_recency) {
        const Entry& entry = m_entries.at(key);
        snapshot.rows.push_back(FileCacheIndex::Row{key, entry.path, entry.date, entry.size});
    }
    return snapshot;
}

int64_t FileCache::write(const QString& indexPath, const Snapshot& snapshot) {
    // A fresh file beside the old one, on disk before it is renamed over it, replaces the index
    // in one step: a crash leaves the old index or the new one, never a part.
    const QString staging = indexPath + QStringLiteral(".new");
    QFile file(staging);
    int64_t written = 0;
    bool done = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                FileCacheIndex::encode(snapshot.limit, snapshot.rows,
                                       [&](const char* data, size_t size) {
                                           written += static_cast<int64_t>(size);
                                           return file.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
                                       }) &&
                ::fsync(file.handle()) == 0;
    int error = done ? 0 : errno;
    file.close();
    if (done && std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(indexPath).constData()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        VORLYN_LOG(Logging::Error, "FileCache")
            .setEventName(QStringLiteral("fileCacheIndexNotWritten"))
            .addMetadata(QStringLiteral("index"), indexPath)
            .addMetadata(QStringLiteral("error"), file.errorString())
            .addMetadata(QStringLiteral("errno"), error);
        QFile::remove(staging);
        return -1;
    }
    return written;
}

}  // namespace Vorlyn
