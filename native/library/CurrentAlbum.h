#pragma once
// The album a folder scan is in: the folder and names ("path", "artist", "albumArtist", "album",
// "genre") of the last well-tagged audio file, from which the parsers complete files of the same
// folder whose tags lack names. Empty until the first such file.
// Thread: the scan's thread only; no lock.

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace Vorlyn {

class CurrentAlbum {
public:
    // True when the file's folder (absolute) is the album's folder, ignoring case, and that folder's
    // path contains the album's name and its album artist's or else its artist's name, ignoring
    // case. An empty name counts as contained.
    bool containsFile(const QString& filePath) const;

    // The value stored under the key; empty when there is none.
    QString value(const QString& key) const;

    // Takes the map's folder and names when the map has "genre", "album", "artist", "albumArtist",
    // "path" and "objectType", is "AUDIO", and lies in another folder than the album's (compared
    // with case). Answers whether the album changed.
    bool update(const QVariantMap& map);

private:
    QMap<QString, QString> m_values;
};

}  // namespace Vorlyn
