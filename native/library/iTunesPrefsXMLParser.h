#pragma once
// Where iTunes keeps its library file, read from iTunes' preferences file: the Base64 value of
// "iTunes Library XML Location:1", the path as UTF-16 little-endian code units. The result is the
// file's absolute path when that file exists, else empty. A parse error keeps what was read
// before it, so a preferences file cut short after its location entry still gives the location.
// Log component "iTunesPrefsXMLParser".
// Thread: any; the object is a value filled by its constructor.

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace Vorlyn {

class iTunesPrefsXMLParser {
public:
    // Reads the preferences file at `path` (parseXMLFile).
    explicit iTunesPrefsXMLParser(const QString& path);

    void parseXMLFile(const QString& path);
    // Reads preferences from `file`, open for reading.
    void parseXML(QIODevice& file);
    QString libraryXMLPath() const { return m_libraryXMLPath; }

    // The text of UTF-16 little-endian code units in `base64`; an odd last byte is ignored.
    static QString decodeLocation(const QByteArray& base64);

private:
    QString m_libraryXMLPath;
};

}  // namespace Vorlyn
