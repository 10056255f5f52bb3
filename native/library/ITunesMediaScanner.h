#pragma once
// Imports the user's iTunes library for the local-media scan whose source is "iTunes": the library
// file "iTunes Music Library.xml" (an XML property list) is read in one streaming pass, in pieces
// of 1024 bytes; track entries become media metadata maps (ITunesTrackParser) and user playlists
// playlist records of track fingerprints (ITunesPlaylistParser), all handed to the media
// processor. A malformed file ends the parse with one error message for the page
// (signalSendMediaScannerErrorResponse); what was handed on before stays handed on.
// Records: component "ITunesMediaScanner"; statistics with the prefix "iTunes".
// Thread: the scan thread, also for the XML parser's callbacks.

#include <QIODevice>
#include <QMap>
#include <QString>

#include <cstdint>

#include "library/ITunesPlaylistParser.h"
#include "library/ITunesTrackParser.h"
#include "library/MediaScanner.h"

namespace Vorlyn {

class ITunesMediaScanner : public MediaScanner {
    Q_OBJECT
public:
    // The library file is `libraryFolder`/"iTunes Music Library.xml"; a missing file is logged
    // here and makes the scan do nothing. Throws nothing.
    ITunesMediaScanner(MediaProcessor& processor, MediaParserManager& parserManager,
                       MediaScanTimestampDatabase& database, const QString& libraryFolder,
                       ScanClock clock = ScanClock::system());

    void scanMediaLibrary() override;
    void logStatistics() override;

    // Reads a library from `device`, open for reading; false after a parse error.
    virtual bool parseITunesLibrary(QIODevice* device);

protected:
    // The XML parser's callbacks, with the element names and text as it reported them.
    virtual void startElement(const QString& name, const QStringList& attributes);
    virtual void endElement(const QString& name);
    virtual void characterData(const QString& text);
    virtual void handleElement(const QString& path, const QString& name, const QString& text);

private:
    friend struct ITunesXMLCallbacks;

    void collectStatistics();

    QString m_libraryFilePath;
    QString m_elementText;
    QString m_elementPath;
    IITunesParser* m_currentParser = nullptr;
    QMap<QString, QString> m_scannedSongs;  // "Track ID" -> the file's path key
    ITunesTrackParser m_trackParser;
    ITunesPlaylistParser m_playlistParser;
    uint32_t m_tracksWithoutLocalFile = 0;
};

}  // namespace Vorlyn
