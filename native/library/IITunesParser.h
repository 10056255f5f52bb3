#pragma once
// The base of the two readers of an iTunes library file's parts: the tracks dictionary
// (ITunesTrackParser) and the playlists array (ITunesPlaylistParser). The library scanner hands
// each ended element of its part to the reader that is current, with the element's path
// ("/plist/dict/dict/dict/key"), its name and its trimmed text; the reader keeps the last key and
// the value that follows it, and turns values into a record's fields.
// Thread: the scan thread, inside the XML parser's callbacks.

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace Vorlyn {

class MediaParserManager;
class MediaProcessor;
class MediaScanTimestampDatabase;

class IITunesParser {
public:
    // `scannedSongs` ("Track ID" -> the file's path key) belongs to the scanner; none is owned.
    IITunesParser(MediaProcessor& processor, QMap<QString, QString>& scannedSongs, MediaScanTimestampDatabase& database,
                  MediaParserManager& parserManager);
    virtual ~IITunesParser();
    IITunesParser(const IITunesParser&) = delete;
    IITunesParser& operator=(const IITunesParser&) = delete;

    virtual void parseElement(const QString& path, const QString& name, const QString& text);
    // Adds the reader's counters to `statistics`.
    virtual void addStatistics(QVariantMap& statistics);

protected:
    // Takes a value element: "true" and "false" become type "bool" with that text, any other
    // element its own name as type and its text.
    void takeValue(const QString& name, const QString& text);
    void clearCurrent();

    MediaProcessor& m_processor;
    QMap<QString, QString>& m_scannedSongs;
    MediaScanTimestampDatabase& m_database;
    MediaParserManager& m_parserManager;
    QString m_currentKey;
    QString m_currentValueType;
    QString m_currentValue;
};

// The conversions of library values into record fields.
namespace ITunesValue {

// True exactly for "true".
bool flag(const QString& text);
// The text as a double; 0 when it is no number.
double number(const QString& text);
// "yyyy-MM-ddTHH:mm:ssZ" (a time in UTC, as the trailing Z says) as seconds since 1970; null
// when the text has another form.
QVariant date(const QString& text);
// A time counted from 1904 (as the library keeps play dates) as seconds since 1970.
double since1904(const QString& text);
// The file path of a "file" URL as the file system spells it; empty for another scheme or a
// malformed URL.
QString filePath(const QString& location);

}  // namespace ITunesValue

}  // namespace Vorlyn
