#pragma once
// The toolkit's settings class as the reference for the file cache's index bytes: what it writes
// for a limit and rows, and whether two readings of an index agree. Shared by the index's tests and
// its fuzz target.

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QString>

#include <vector>

#include "Util/src/FileCacheIndex.h"

namespace SettingsIndex {

// The bytes the settings class writes to a fresh `path` for `limit` and `rows`, most recent first.
inline QByteArray written(const QString& path, qlonglong limit, const std::vector<Vorlyn::FileCacheIndex::Row>& rows) {
    QFile::remove(path);
    {
        QSettings index(path, QSettings::IniFormat);
        index.setValue("maxCacheSize", limit);
        index.beginWriteArray("files", static_cast<int>(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            index.setArrayIndex(static_cast<int>(i));
            index.setValue("key", rows[i].key);
            index.setValue("path", rows[i].path);
            index.setValue("date", rows[i].date);
            index.setValue("size", static_cast<qlonglong>(rows[i].size));
        }
        index.endArray();
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Dates agree when both are invalid, or both stand for the same instant in the same time spec.
inline bool sameDate(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch() && a.timeSpec() == b.timeSpec() &&
           a.offsetFromUtc() == b.offsetFromUtc();
}

// The first difference between two readings of an index, or the empty text when they agree.
inline QString difference(const Vorlyn::FileCacheIndex::Contents& a, const Vorlyn::FileCacheIndex::Contents& b) {
    if (a.limit != b.limit || a.limitUnreadable != b.limitUnreadable || a.limitText != b.limitText)
        return QStringLiteral("limits %1 and %2").arg(a.limitText, b.limitText);
    if (a.missingRows != b.missingRows)
        return QStringLiteral("missing rows %1 and %2").arg(a.missingRows).arg(b.missingRows);
    if (a.rows.size() != b.rows.size())
        return QStringLiteral("row counts %1 and %2").arg(a.rows.size()).arg(b.rows.size());
    for (size_t i = 0; i < a.rows.size(); ++i) {
        const Vorlyn::FileCacheIndex::Row& x = a.rows[i];
        const Vorlyn::FileCacheIndex::Row& y = b.rows[i];
        if (x.key != y.key || x.path != y.path || x.size != y.size || !sameDate(x.date, y.date))
            return QStringLiteral("row %1: [%2|%3|%4|%5] and [%6|%7|%8|%9]")
                .arg(i)
                .arg(x.key, x.path, x.date.toString(Qt::ISODateWithMs))
                .arg(x.size)
                .arg(y.key, y.path, y.date.toString(Qt::ISODateWithMs))
                .arg(y.size);
    }
    return QString();
}

}  // namespace SettingsIndex
