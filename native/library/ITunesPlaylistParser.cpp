/*
 * Builds one record for each playlist in the library's playlists array and hands it to the media
 * processor. Keys and values arrive as separate ended elements: a key is remembered, and the next
 * element is taken as its value. The end of the playlist's dictionary triggers finishPlaylist,
 * which turns track ids into file paths, and those into fingerprints from the scan database. The
 * tracks must therefore have been read before.
 */
#include "library/ITunesPlaylistParser.h"

#include <QStringList>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"

namespace Vorlyn {

void ITunesPlaylistParser::parseElement(const QString& path, const QString& name, const QString& text) {
    if (path == QLatin1String("/plist/dict/array/dict/key")) {
        if (text == QLatin1String("Playlist Items")) {
            m_inPlaylistItems = true;
            // The value of this key is an array, so no single value is awaited; the keys inside it
            // set m_currentKey themselves.
            clearCurrent();
        } else {
            m_currentKey = text;
        }
    } else if (path == QLatin1String("/plist/dict/array/dict/array/dict/key")) {
        m_currentKey = text;
    } else if (path == QLatin1String("/plist/dict/array/dict")) {
        // A track entry's dictionary has a longer path, so only the end of a whole playlist gets
        // here.
        finishPlaylist();
    } else if (!m_currentKey.isEmpty()) {
        takeValue(name, text);
        takePlaylistValue();
        // With the key cleared, the ends of enclosing arrays and dictionaries are not mistaken for
        // values.
        clearCurrent();
    }
}

void ITunesPlaylistParser::takePlaylistValue() {
    if (m_skipPlaylist)
        return;
    // The presence of either key is enough, whatever its value. Fields gathered before it are
    // dropped in finishPlaylist, so the order of keys doesn't matter.
    if (m_currentKey == QLatin1String("Master") || m_currentKey == QLatin1String("Distinguished Kind"))
        m_skipPlaylist = true;
    else if (m_inPlaylistItems && m_currentKey == QLatin1String("Track ID"))
        m_trackIds.append(m_currentValue);
    else if (m_currentKey == QLatin1String("Name"))
        m_playlist.insert(QStringLiteral("name"), m_currentValue);
    else if (m_currentKey == QLatin1String("Playlist Persistent ID"))
        m_playlist.insert(QStringLiteral("id"), m_currentValue);
    else if (m_currentKey == QLatin1String("Smart Info"))
        m_playlist.insert(QStringLiteral("isSmartList"), true);
}

void ITunesPlaylistParser::finishPlaylist() {
    if (!m_skipPlaylist && !m_processor.isAborted()) {
        QStringList songs;
        // Order and repeated tracks are kept. Of 5 ids with 4 in the map and 3 of those with a
        // fingerprint, 3 are handed on and 2 counted as ignored.
        for (const QVariant& id : m_trackIds) {
            const auto song = m_scannedSongs.constFind(id.toString());
            if (song != m_scannedSongs.constEnd())
                songs.append(song.value());
            else
                ++m_itemsIgnored;
        }
        if (!m_processor.isAborted()) {
            m_playlist.insert(QStringLiteral("objectType"), QStringLiteral("playlist"));
            m_playlist.insert(QStringLiteral("songs"), songs);
            m_playlist.insert(QStringLiteral("source"), QStringLiteral("iTunes"));
            // Must come before the hand-over, as it replaces the paths in "songs" with
            // fingerprints.
            processScannedPlaylist(m_playlist);
            m_processor.processPlaylistObject(m_playlist);
            ++m_playlistsParsed;
        }
    }
    // The reset also runs for skipped and aborted playlists, so nothing leaks into the next one.
    m_playlist.clear();
    m_trackIds.clear();
    clearCurrent();
    m_inPlaylistItems = false;
    m_skipPlaylist = false;
}

void ITunesPlaylistParser::processScannedPlaylist(QVariantMap& playlist) {
    QStringList fingerprints;
    for (const QString& path : playlist.value(QStringLiteral("songs")).toStringList()) {
        if (m_processor.isAborted())
            break;
        const QString md5 = m_database.getEntry(FileSystemUtility::NativePathKey(path)).md5;
        // An entry without a fingerprint counts as not found.
        if (!md5.isEmpty()) {
            ++m_itemsParsed;
            fingerprints.append(md5);
        } else {
            ++m_itemsIgnored;
            VORLYN_LOG(Logging::Trace, "ITunesMediaScanner")
                << "Throwing out song from playlist because we couldn't find it in scan data: " << path;
        }
    }
    playlist.insert(QStringLiteral("songs"), fingerprints);
}

// The counters run over all playlists, as finishPlaylist doesn't reset them.
void ITunesPlaylistParser::addStatistics(QVariantMap& statistics) {
    statistics.insert(QStringLiteral("TotalPlayListParsed"), m_playlistsParsed);
    statistics.insert(QStringLiteral("TotalPlaylistItemsParsed"), m_itemsParsed);
    statistics.insert(QStringLiteral("TotalPlaylistItemsIgnored"), m_itemsIgnored);
}

}  // namespace Vorlyn
