// Feeds arbitrary bytes to the file cache's reading of its index (a toolkit INI file), as an
// owner loads it at start-up. The cache folder is one that cannot exist, so whatever rows the
// index names and evicts, nothing is deleted; the seeds name files in it. An index that was read,
// saved and read again gives the same entries; bytes the cache's own reader takes read as the
// toolkit's settings class reads them; and what the cache saves is byte for byte what the
// settings class writes for the same entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include <cstdint>
#include <new>
#include <optional>
#include <vector>
#include <cstdlib>

#include "Util/src/FileCache.h"
#include "Util/src/FileCacheIndex.h"
#include "fuzz/ToolkitAllocations.h"
#include "support/SettingsIndex.h"

namespace {

const QString kCacheFolder = QStringLiteral("/nonexistent-tarsek-cache");
// Where the index files go.
QString folder;
unsigned long long runs = 0;

// The toolkit keeps what it read of a file and reads it again only when the file's size or time
// changed: each run's files get a time of their own.
void stamp(const QString& path) {
    const timespec times[2] = {{static_cast<time_t>(runs), 0}, {static_cast<time_t>(runs), 0}};
    if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) abort();
}

bool sameEntries(const Vorlyn::FileCache& a, const Vorlyn::FileCache& b) {
    if (a.keys() != b.keys() || a.maxSize() != b.maxSize() || a.currentSize() != b.currentSize()) return false;
    for (const QString& key : a.keys()) {
        const Vorlyn::FileCache::Entry* x = a.peek(key);
        const Vorlyn::FileCache::Entry* y = b.peek(key);
        if (x->path != y->path || x->size != y->size || x->date != y->date) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The toolkit syncs each index it writes to disk; in memory that costs nothing.
    char inMemory[] = "/dev/shm/tarsek-fuzz-cache-XXXXXX";
    char onDisk[] = "/tmp/tarsek-fuzz-cache-XXXXXX";
    const char* pattern = mkdtemp(inMemory) ? inMemory : mkdtemp(onDisk);
    if (!pattern) abort();
    folder = QString::fromLocal8Bit(pattern);
    std::atexit([] {
        QFile::remove(folder + QStringLiteral("/index.ini"));
        QFile::remove(folder + QStringLiteral("/saved.ini"));
        QFile::remove(folder + QStringLiteral("/reference.ini"));
        rmdir(QFile::encodeName(folder).constData());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ++runs;
    const QString index = folder + QStringLiteral("/index.ini");
    const QString saved = folder + QStringLiteral("/saved.ini");
    {
        QFile file(index);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    stamp(index);
    std::optional<Vorlyn::FileCacheIndex::Contents> own;
    try {
        own = Vorlyn::FileCacheIndex::decode(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    } catch (const std::bad_alloc&) {
        // A value that claims more than can be allocated; the settings class throws on it too.
    }
    if (own && !SettingsIndex::difference(*own, Vorlyn::FileCacheIndex::readWithSettings(index)).isEmpty()) abort();

    Vorlyn::FileCache cache(kCacheFolder);
    cache.load(index);
    if (!cache.save(saved)) abort();
    std::vector<Vorlyn::FileCacheIndex::Row> rows;
    for (const QString& key : cache.keys()) {
        const Vorlyn::FileCache::Entry* entry = cache.peek(key);
        rows.push_back({key, entry->path, entry->date, entry->size});
    }
    QFile savedFile(saved);
    if (!savedFile.open(QIODevice::ReadOnly) ||
        savedFile.readAll() != SettingsIndex::written(folder + QStringLiteral("/reference.ini"),
                                                      static_cast<qlonglong>(cache.maxSize()), rows))
        abort();
    stamp(saved);
    Vorlyn::FileCache again(kCacheFolder);
    again.load(saved);
    if (!sameEntries(cache, again)) abort();
    return 0;
}
