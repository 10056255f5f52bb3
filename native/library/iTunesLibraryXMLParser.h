#pragma once
// The music folder (a file URL, e.g. "file://localhost/home/juniper/Music/iTunes/iTunes%20Media/")
// and the application version from an iTunes library file. The whole file is read; a parse error
// anywhere leaves both empty. Log component "iTunesLibraryXMLParser".
// Thread: any; the object is a value filled by its constructor.

#include <QIODevice>
#include <QString>

namespace Vorlyn {

class iTunesLibraryXMLParser {
public:
    // Reads the library file at `path` (parseXMLFile).
    explicit iTunesLibraryXMLParser(const QString& path);

    void parseXMLFile(const QString& path);
    // Reads a library from `file`, open for reading.
    void parseXML(QIODevice& file);
    QString musicFolder() const { return m_musicFolder; }
    QString version() const { return m_version; }

private:
    QString m_musicFolder;
    QString m_version;
};

}  // namespace Vorlyn
