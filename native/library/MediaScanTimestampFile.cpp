/*
 * Names, writes and reads the timestamp file through a QDataStream. Both directions set the same
 * stream version and handle the fields in the same order, so a change to encode needs its
 * counterpart in decode.
 */
#include "library/MediaScanTimestampFile.h"

#include <QDataStream>

namespace Vorlyn::MediaScanTimestampFile {

namespace {

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_4_8;

}  // namespace

QString fileName(const QString& nameSpace) {
    // One Base64 pass can yield "/", which would split the path; encoding that ASCII text again
    // yields neither "/" nor "+".
    const QByteArray latin1 = (nameSpace + QLatin1String("MediaScan.db")).toLatin1();
    return QString::fromLatin1(latin1.toBase64().toBase64()) + QLatin1String(".db");
}

QByteArray encode(const Table& table) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << static_cast<quint32>(table.size());
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        out << it.key() << it->md5 << static_cast<qint64>(it->lastScanTime);
    return bytes;
}

std::optional<Table> decode(QIODevice& device) {
    QDataStream in(&device);
    in.setVersion(kStreamVersion);
    quint32 count = 0;
    in >> count;
    // The count is not trusted for room: a damaged count meets the end of the bytes instead.
    Table table;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString path;
        MediaScanTimestampEntry entry;
        qint64 lastScanTime = 0;
        in >> path >> entry.md5 >> lastScanTime;
        entry.lastScanTime = lastScanTime;
        table.insert(path, entry);
    }
    // The first failed read ends the loop and its half-filled record lands in the table, so the
    // whole table is dropped here: a count of 3 followed by two records gives nullopt.
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return table;
}

}  // namespace Vorlyn::MediaScanTimestampFile
