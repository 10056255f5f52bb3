/*
 * Turns the XML elements of the library's tracks into media metadata maps and decides which of
 * them reach the media processor. parseElement gathers one track at a time: a key names the value
 * that follows it, the value is converted into m_track, and the end of the track's dict runs
 * processTrack and empties the map. processTrack puts the quick file tests before the fingerprint,
 * and a track that fails one is counted under that reason and goes no further. The counters run on
 * over the tracks and are read out by addStatistics.
 */
#include "library/ITunesTrackParser.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "library/AudioMetadataUtil.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"
#include "library/MediaUtil.h"

namespace Vorlyn {

namespace {

// Position: a place in a set (track, disc), read as the tag parsers read a disc number, so that a
// negative one or one that is no number is left out.
enum class Conversion { Text, Flag, Number, Position, Date, Since1904 };

// Pairs a key of the library file with the key of the metadata map and the way its text is
// converted.
struct TrackKey {
    const char* iTunesKey;
    const char* mapKey;
    Conversion conversion;
};

// Keys are compared exactly, case and spaces included. "Location" is not listed because
// takeTrackValue handles it first; a key found in neither place is ignored.
const TrackKey kTrackKeys[] = {
    {"Track ID", "songPlistId", Conversion::Text},   {"Kind", "kind", Conversion::Text},
    {"Name", "title", Conversion::Text},             {"Artist", "artist", Conversion::Text},
    {"Genre", "genre", Conversion::Text},            {"Album Artist", "albumArtist", Conversion::Text},
    {"Album", "album", Conversion::Text},            {"Compilation", "isCompilation", Conversion::Flag},
    {"Protected", "isDRM", Conversion::Flag},        {"Podcast", "isPodcast", Conversion::Flag},
    {"Size", "size", Conversion::Number},            {"Disc Number", "diskNumber", Conversion::Position},
    {"Track Number", "trackNumber", Conversion::Position}, {"Total Time", "duration", Conversion::Number},
    {"Date Added", "dateAdded", Conversion::Date},   {"Play Count", "playCount", Conversion::Number},
    {"Play Date", "lastPlayDate", Conversion::Since1904},
};

// An invalid QVariant means that the text gave no value; takeTrackValue then leaves the key out of
// the map.
QVariant convert(Conversion conversion, const QString& text) {
    switch (conversion) {
    case Conversion::Text:
        return text;
    case Conversion::Flag:
        return ITunesValue::flag(text);
    case Conversion::Number:
        return ITunesValue::number(text);
    // A text of "2" becomes 2.0; a text that DiscNumberFromText refuses becomes an invalid value,
    // so the key stays absent and processTrack can tell that there was no disc number.
    case Conversion::Position: {
        int position = 0;
        return DiscNumberFromText(text, position) ? QVariant(double(position)) : QVariant();
    }
    case Conversion::Date:
        return ITunesValue::date(text);
    case Conversion::Since1904:
        return ITunesValue::since1904(text);
    }
    return QVariant();
}

QString objectTypeOf(const QString& extension) {
    if (extension == QLatin1String("mp4") || extension == QLatin1String("m4v"))
        return QStringLiteral("VIDEO");
    if (extension == QLatin1String("pdf"))
        return QStringLiteral("BOOKLET");
    return QStringLiteral("AUDIO");
}

void traceSkipped(const char* why, const QString& path) {
    VORLYN_LOG(Logging::Trace, "ITunesMediaScanner") << why << path;
}

}  // namespace

// The branches go by the element's path. The two key paths and the path of the whole track dict
// must be tested before the last branch, which takes any other element as the value of the current
// key. With no current key, such an element is ignored.
void ITunesTrackParser::parseElement(const QString& path, const QString& name, const QString& text) {
    if (path == QLatin1String("/plist/dict/dict/key")) {
        clearCurrent();
    } else if (path == QLatin1String("/plist/dict/dict/dict/key")) {
        m_currentKey = text;
    } else if (path == QLatin1String("/plist/dict/dict/dict")) {
        // The track's dict is complete here, so its values have been taken by now.
        finishTrack();
    } else if (!m_currentKey.isEmpty()) {
        takeValue(name, text);
        takeTrackValue();
    }
}

void ITunesTrackParser::takeTrackValue() {
    if (m_currentKey == QLatin1String("Location")) {
        // A location that gives no file path leaves "path" unset, and processTrack then counts the
        // track as one without a local file.
        const QString path = ITunesValue::filePath(m_currentValue);
        if (!path.isEmpty())
            m_track.insert(QStringLiteral("path"), path);
        return;
    }
    for (const TrackKey& key : kTrackKeys) {
        if (m_currentKey == QLatin1String(key.iTunesKey)) {
            const QVariant value = convert(key.conversion, m_currentValue);
            if (value.isValid())
                m_track.insert(QLatin1String(key.mapKey), value);
            return;
        }
    }
}

// The map is cleared here because processTrack returns from many places; otherwise a value such as
// "genre" would pass to a next track that has none.
void ITunesTrackParser::finishTrack() {
    processTrack();
    m_track.clear();
}

// The order of the steps matters: each test relies on the ones before it, and a track adds to at
// most one of the outcome counters. An abort returns without an outcome, so m_scanned can exceed
// their sum.
void ITunesTrackParser::processTrack() {
    ++m_scanned;
    if (!m_track.contains(QStringLiteral("path"))) {
        ++m_withoutLocalFile;
        return;
    }
    const QFileInfo file(m_track.value(QStringLiteral("path")).toString());
    // Counted before the file is tested, so missing and unsupported files are included. The suffix
    // keeps its case: "a.MP3" and "b.mp3" make two entries.
    ++m_suffixCounts[file.suffix()];
    // The clamp keeps a negative size from wrapping in the unsigned sum, where -1 would add
    // 18446744073709551615.
    m_totalSize += static_cast<uint64_t>(std::max<qint64>(file.size(), 0));
    if (m_processor.isAborted())
        return;
    const QString absolute = file.absoluteFilePath();
    if (!file.exists()) {
        ++m_notFound;
        traceSkipped("Skipping iTunes file because it cannot be found. File: ", absolute);
        return;
    }
    if (file.size() <= 0) {
        ++m_empty;
        traceSkipped("Skipping iTunes file because it is empty. File: ", absolute);
        return;
    }
    QString extension;
    // Also fills in the extension, which the map and objectTypeOf use below.
    if (!m_processor.isSupportedFile(absolute, extension)) {
        ++m_unsupported;
        traceSkipped("Skipping itunes file because it is unsupported format. File: ", absolute);
        return;
    }
    m_track.insert(QStringLiteral("extension"), extension);
    // The same key form serves the "Track ID" table and the timestamp lookup, so both name a file
    // in the same way.
    const QString key = FileSystemUtility::NativePathKey(absolute);
    // Registered before the unchanged test: playlists name tracks that are not sent again.
    m_scannedSongs.insert(m_track.value(QStringLiteral("songPlistId")).toString(), key);
    const qint64 modified = file.lastModified().toMSecsSinceEpoch();
    // Equal times count as unchanged: with 5000 stored, a file modified at 5000 is skipped and one
    // modified at 5001 goes on.
    if (modified <= m_database.getEntry(key).lastScanTime) {
        ++m_unchanged;
        traceSkipped("Skipping itunes file because it hasn't been modified since last scan. File: ", absolute);
        return;
    }
    m_track.insert(QStringLiteral("source"), QStringLiteral("iTunes"));
    // Despite the key's name this is the file's modification time in milliseconds, not the clock
    // time of the scan, which is why the test above can compare the two directly.
    m_track.insert(QStringLiteral("lastScanTime"), modified);
    m_track.insert(QStringLiteral("objectType"), objectTypeOf(extension));
    // Reached when the library has no disc number or an unusable one. The file's tags are not
    // asked for it, since only "albumArt" is requested below.
    if (!m_track.contains(QStringLiteral("diskNumber"))) {
        VORLYN_LOG(Logging::Trace, "ITunesMediaScanner") << "No disc number found for song: " << absolute;
        m_track.insert(QStringLiteral("diskNumber"), 1);
    }
    // The fingerprint needs the file's contents, so it comes after the tests that can reject the
    // track without them.
    const QString md5 = FileSystemUtility::GetFileHash(absolute);
    if (md5.isEmpty()) {
        ++m_notFound;
        traceSkipped("Skipping iTunes file because it cannot be read. File: ", absolute);
        VORLYN_LOG(Logging::Info, "ITunesMediaScanner")
            .setEventName(QStringLiteral("iTunesScanFileUnreadable"))
            .addMetadata(QStringLiteral("ext"), file.suffix());
        return;
    }
    m_track.insert(QStringLiteral("md5"), md5);
    // Asked again because fingerprinting a large file takes time; a stopped scan sends and records
    // nothing more for this track.
    if (m_processor.isAborted())
        return;
    const QString path = m_track.value(QStringLiteral("path")).toString();
    if (m_processor.isDuplicateMD5(md5, path)) {
        // After an abort the duplicate is neither counted nor given a new timestamp.
        if (!m_processor.isAborted()) {
            ++m_duplicate;
            m_processor.updateScanTimestamp(m_track);
        }
        return;
    }
    // Only the picture is asked for, so the names from the library stay. The manager also takes
    // the art keys out of the map before it is handed on.
    m_parserManager.ProcessMediaFields(m_track, path, QStringList{QStringLiteral("albumArt")});
    ++m_parsed;
    // Made last, when the names they are derived from are final.
    populateMediaSortFields(m_track);
    m_processor.processMediaObject(m_track);
}

void ITunesTrackParser::addStatistics(QVariantMap& statistics) {
    statistics.insert(QStringLiteral("TotalItemsScanned"), m_scanned);
    statistics.insert(QStringLiteral("TotalItemsParsed"), m_parsed);
    statistics.insert(QStringLiteral("TotalUnchangedItems"), m_unchanged);
    statistics.insert(QStringLiteral("TotalUnsupportedItems"), m_unsupported);
    statistics.insert(QStringLiteral("TotalEmptyItems"), m_empty);
    statistics.insert(QStringLiteral("TotalNotFoundItems"), m_notFound);
    statistics.insert(QStringLiteral("TotalDuplicateItems"), m_duplicate);
    statistics.insert(QStringLiteral("TotaliCloudItems"), m_withoutLocalFile);
    // Holds the sizes of the skipped files too, because processTrack adds them before its tests.
    statistics.insert(QStringLiteral("TotalSize"), QVariant::fromValue<quint64>(m_totalSize));
    QVariantMap suffixes;
    for (auto it = m_suffixCounts.cbegin(); it != m_suffixCounts.cend(); ++it)
        suffixes.insert(it.key(), it.value());
    statistics.insert(QStringLiteral("TotalItemsScannedOfType"), suffixes);
}

}  // namespace Vorlyn
