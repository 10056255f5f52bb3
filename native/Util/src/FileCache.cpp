#include "Util/src/FileCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

const QString kMaxCacheSize = QStringLiteral("maxCacheSize");
const QString kFiles = QStringLiteral("files");
const QString kKey = QStringLiteral("key");
const QString kPath = QStringLiteral("path");
const QString kDate = QStringLiteral("date");
const QString kSize = QStringLiteral("size");

QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isBelow(const QString& path, const QString& folder) {
    return !folder.isEmpty() && path.size() > folder.size() + 1 && path.startsWith(folder) &&
           path.at(folder.size()) == QLatin1Char('/');
}

// The row count the index states; a damaged count is only an upper bound (see presentRows).
int statedRows(QSettings& index) {
    const int rows = index.beginReadArray(kFiles);
    index.endArray();
    return std::max(rows, 0);
}

// The array positions (0-based, ascending) of the rows the file really holds, up to the stated
// count: a forged count of two billion would otherwise be walked row by row at start-up.
std::vector<int> presentRows(QSettings& index) {
    const int stated = statedRows(index);
    std::vector<int> rows;
    index.beginGroup(kFiles);
    const QStringList groups = index.childGroups();
    index.endGroup();
    rows.reserve(static_cast<size_t>(groups.size()));
    for (const QString& group : groups) {
        bool number = false;
        const int row = group.toInt(&number);  // the array form numbers its rows from 1
        // Only the spelling the array form reads ("7", not "07") is a row.
        if (number && row >= 1 && row <= stated && group == QString::number(row))
            rows.push_back(row - 1);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct IndexRow {
    QString key;
    QString path;
    QDateTime date;
    int64_t size = 0;
};

struct IndexContents {
    std::optional<qlonglong> limit;
    bool limitUnreadable = false;  // the file holds a limit that is no number, `limitText`
    QString limitText;
    std::vector<IndexRow> rows;  // in file order
    int missingRows = 0;
};

// What the index file holds, as the toolkit reads it; throws std::bad_alloc (see load).
IndexContents readIndex(const QString& indexPath) {
    QSettings index(indexPath, QSettings::IniFormat);
    IndexContents contents;
    if (index.contains(kMaxCacheSize)) {
        bool parsed = false;
        const qlonglong limit = index.value(kMaxCacheSize).toLongLong(&parsed);
        if (parsed)
            contents.limit = limit;
        contents.limitUnreadable = !parsed;
        contents.limitText = index.value(kMaxCacheSize).toString();
    }
    const std::vector<int> rows = presentRows(index);
    contents.missingRows = statedRows(index) - static_cast<int>(rows.size());
    index.beginReadArray(kFiles);
    for (const int i : rows) {
        index.setArrayIndex(i);
        contents.rows.push_back(IndexRow{index.value(kKey).toString(), index.value(kPath).toString(),
                                         index.value(kDate).toDateTime(), index.value(kSize).toLongLong()});
    }
    index.endArray();
    return contents;
}

}  // namespace

FileCache::FileCache(const QString& folder) : m_folder(cleanAbsolute(folder)) {}

bool FileCache::isInsideFolder(const QString& path) const {
    // A relative path would depend on the working folder of whichever process reads the index.
    return !QDir::isRelativePath(path) && isBelow(cleanAbsolute(path), m_folder);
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
            .addMetadata(kKey, key);
        return true;
    }
    if (!isInsideFolder(path)) {
        VORLYN_LOG(Logging::Error, "FileCache")
            .setEventName(QStringLiteral("fileCacheInsertOutsideFolder"))
            .addMetadata(kKey, key)
            .addMetadata(kPath, path)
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
                .addMetadata(kKey, key)
                .addMetadata(kPath, path)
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
    IndexContents contents;
    try {
        contents = readIndex(indexPath);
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
    for (IndexRow& row : contents.rows) {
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

bool FileCache::save(const QString& indexPath) const {
    // The settings class would first parse the old index only to clear it; writing a fresh file
    // beside it and renaming it over the old one skips that and replaces the index in one step.
    const QString staging = indexPath + QStringLiteral(".new");
    QFile::remove(staging);
    QSettings::Status status;
    {
        QSettings index(staging, QSettings::IniFormat);
        // Written signed: the largest limit reads back as -1 and converts back to all ones.
        index.setValue(kMaxCacheSize, static_cast<qlonglong>(m_maxBytes));
        index.beginWriteArray(kFiles, static_cast<int>(m_entries.size()));
        int row = 0;
        for (const QString& key : m_recency) {
            const Entry& entry = m_entries.at(key);
            index.setArrayIndex(row++);
            index.setValue(kKey, key);
            index.setValue(kPath, entry.path);
            index.setValue(kDate, entry.date);
            index.setValue(kSize, static_cast<qlonglong>(entry.size));
        }
        index.endArray();
        index.sync();
        status = index.status();
    }
    if (status != QSettings::NoError || std::rename(QFile::encodeName(staging).constData(),
                                                    QFile::encodeName(indexPath).constData()) != 0) {
        VORLYN_LOG(Logging::Error, "FileCache")
            .setEventName(QStringLiteral("fileCacheIndexNotWritten"))
            .addMetadata(QStringLiteral("index"), indexPath)
            .addMetadata(QStringLiteral("status"), static_cast<int>(status))
            .addMetadata(QStringLiteral("errno"), status == QSettings::NoError ? errno : 0);
        QFile::remove(staging);
        return false;
    }
    return true;
}

}  // namespace Vorlyn
