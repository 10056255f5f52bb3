/*
 * Holds one album's folder and names in a string map. update() replaces them together once its
 * checks pass, and containsFile() tests other files against them.
 */
#include "library/CurrentAlbum.h"

#include <QFileInfo>

namespace Vorlyn {

namespace {

const QString kPath = QStringLiteral("path");
const QString kArtist = QStringLiteral("artist");
const QString kAlbumArtist = QStringLiteral("albumArtist");
const QString kAlbum = QStringLiteral("album");
const QString kGenre = QStringLiteral("genre");
const QString kObjectType = QStringLiteral("objectType");

QString folderOf(const QString& filePath) { return QFileInfo(filePath).absolutePath(); }

}  // namespace

bool CurrentAlbum::containsFile(const QString& filePath) const {
    const QString folder = folderOf(filePath);
    // Before the first update the stored folder is empty, which no absolute folder equals.
    if (folder.compare(value(kPath), Qt::CaseInsensitive) != 0)
        return false;
    if (!folder.contains(value(kAlbum), Qt::CaseInsensitive))
        return false;
    return folder.contains(value(kAlbumArtist), Qt::CaseInsensitive) ||
           folder.contains(value(kArtist), Qt::CaseInsensitive);
}

QString CurrentAlbum::value(const QString& key) const { return m_values.value(key); }

bool CurrentAlbum::update(const QVariantMap& map) {
    // Only the keys must exist; an empty genre still passes.
    for (const QString& key : {kGenre, kAlbum, kArtist, kAlbumArtist, kPath, kObjectType}) {
        if (!map.contains(key))
            return false;
    }
    if (map.value(kObjectType).toString() != QLatin1String("AUDIO"))
        return false;
    const QString folder = folderOf(map.value(kPath).toString());
    // The folder alone decides: further files of the same folder change nothing, even with other
    // names in their tags, so the first complete file's names stay.
    if (m_values.value(kPath) == folder)
        return false;
    for (const QString& key : {kArtist, kAlbumArtist, kAlbum, kGenre})
        m_values.insert(key, map.value(key).toString());
    m_values.insert(kPath, folder);
    return true;
}

}  // namespace Vorlyn
