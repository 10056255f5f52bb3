#include "library/MediaScanTimestampDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"

namespace Vorlyn {

namespace {

void logInfo(const char* event, const char* field, const QVariant& value) {
    VORLYN_LOG(Logging::Info, "MediaScanTimestampDatabase")
        .setEventName(QLatin1String(event))
        .addMetadata(QLatin1String(field), value);
}

}  // namespace

MediaScanTimestampDatabase::MediaScanTimestampDatabase(const QString& nameSpace)
    : m_filePath(Storage::GetDataLocation() + QLatin1Char('/') + MediaScanTimestampFile::fileName(nameSpace)) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QElapsedTimer timer;
    timer.start();
    readDBFromFile();
    logInfo("timeToOpenMediaScanTimeStampDB", "msec", static_cast<qint32>(timer.elapsed()));
}

MediaScanTimestampDatabase::~MediaScanTimestampDatabase() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QElapsedTimer timer;
    timer.start();
    writeDBToFile();
    logInfo("timeToCloseMediaScanTimeStampDB", "msec", static_cast<qint32>(timer.elapsed()));
}

void MediaScanTimestampDatabase::readDBFromFile() {
    QFile file(m_filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    m_table = MediaScanTimestampFile::decode(file).value_or(MediaScanTimestampFile::Table());
}

void MediaScanTimestampDatabase::writeDBToFile() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The new file is written beside the old one and takes its name only once it is complete. The
    // toolkit's commit does not report a failed last flush (a full disk): it would put a cut file in
    // place, so the flush is made and checked first.
    QSaveFile file(m_filePath);
    const QByteArray bytes = MediaScanTimestampFile::encode(m_table);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        VORLYN_LOG(Logging::Error, "MediaScanTimestampDatabase")
            .setEventName(QStringLiteral("mediaScanTimeStampDBWriteFailed"))
            .addMetadata(QStringLiteral("error"), file.errorString());
    logInfo("mediaScanTimeStampDBNumEntries", "count", static_cast<qint32>(m_table.size()));
    logInfo("mediaScanTimeStampDBFileSize", "bytes", static_cast<qint64>(QFileInfo(m_filePath).size()));
}

MediaScanTimestampEntry MediaScanTimestampDatabase::getEntry(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Paths asked for and never set are written too: the file keeps every path a scan met.
    auto found = m_table.find(path);
    if (found == m_table.end())
        found = m_table.insert(path, MediaScanTimestampEntry());
    return *found;
}

void MediaScanTimestampDatabase::setEntry(const QString& path, const MediaScanTimestampEntry& entry) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_table.insert(path, entry);
}

void MediaScanTimestampDatabase::clear() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_table.clear();
}

void MediaScanTimestampDatabase::updateEntries(const QVariantList& items) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const QVariant& item : items) {
        const QVariantMap map = item.toMap();
        const QString path = FileSystemUtility::NativePathKey(map.value(QStringLiteral("path")).toString());
        const QString md5 = map.value(QStringLiteral("md5")).toString();
        if (path.isEmpty() || md5.isEmpty())
            continue;
        setEntry(path, MediaScanTimestampEntry{md5, map.value(QStringLiteral("lastScanTime")).toLongLong()});
    }
}

}  // namespace Vorlyn
