/*
 * Reads the tracks and playlists of the Windows Media Player library through its COM objects and
 * hands them to the media processor as maps. Each track's attributes are copied by way of two
 * tables, then the file behind it is filtered by coverage, existence, size, modification time,
 * format and content hash before its remaining fields are parsed. Playlists follow the tracks and
 * refer to their songs by the md5 stored in the timestamp database. The abort flag of the
 * processor is checked between items, and the counters feed logStatistics. COM is joined in the
 * constructor and left in the destructor, so both belong on one thread.
 */
#include "library/WmpMediaScanner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <limits>

#include "Util/src/ComRef.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "library/AudioMetadataUtil.h"
#include "library/MediaParserManager.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanTimestampDatabase.h"
#include "library/MediaUtil.h"
#include "platform/win32/com/Com.h"
#include "platform/win32/com/MediaPlayer.h"

namespace Vorlyn {

namespace {


// Text is stored as the player gives it; Date goes through playerDate and is stored as a number of
// seconds.
enum class Kind { Text, Date };

// One row copies one player attribute to one key of the track's map.
struct TextAttribute {
    const wchar_t* attribute;
    const char* key;
    Kind kind;
};

// Order matters: reading stops at the first attribute whose call fails, so the rows above it are
// kept and those below are lost. SourceURL stands first and fills two keys, since the path is what
// the rest of the scan works from.
const TextAttribute kTextAttributes[] = {
    {L"SourceURL", "path", Kind::Text},          {L"SourceURL", "songPlistId", Kind::Text},
    {L"WM/AlbumArtist", "albumArtist", Kind::Text}, {L"Author", "artist", Kind::Text},
    {L"WM/AlbumTitle", "album", Kind::Text},     {L"Title", "title", Kind::Text},
    {L"AcquisitionTime", "dateAdded", Kind::Date}, {L"FileType", "format", Kind::Text},
    {L"WM/Genre", "genre", Kind::Text},          {L"UserLastPlayedTime", "lastPlayDate", Kind::Date},
};

// As TextAttribute, for values stored as numbers; the parsed number is multiplied by `scale`, so a
// Duration of "215.5" is stored as 215500.
struct NumberAttribute {
    const wchar_t* attribute;
    const char* key;
    double scale;
    // A place in a set ("3", "3/12"), read as the tag parsers read a disc number: negative or no
    // number is none.
    bool position;
};

const NumberAttribute kNumberAttributes[] = {
    {L"FileSize", "size", 1.0, false},
    {L"WM/TrackNumber", "trackNumber", 1.0, true},
    {L"Duration", "duration", 1000.0, false},  // seconds become milliseconds
    {L"PlayCount", "playCount", 1.0, false},
};

// Returns false when the text is no number; the caller then ignores `number`. The C locale keeps
// the decimal point a point whatever the user's regional settings are.
bool readNumber(const NumberAttribute& row, const QString& value, double& number) {
    if (!row.position) {
        bool ok = false;
        number = QLocale::c().toDouble(value, &ok);
        return ok;
    }
    int position = 0;
    const bool ok = DiscNumberFromText(value, position);
    number = position;
    return ok;
}

// An attribute's value as text (a missing value is empty); the call's result.
template <class Object>
HRESULT itemInfo(Object* object, const wchar_t* attribute, QString& value) {
    // A template because media items and playlists both offer getItemInfo without a shared type
    // here. Both strings are freed by this function, the returned one included; SysFreeString
    // accepts null, so a failed call needs no separate path.
    BSTR name = SysAllocString(attribute);
    BSTR text = nullptr;
    const HRESULT result = object->getItemInfo(name, &text);
    value = text ? QString::fromWCharArray(text, int(SysStringLen(text))) : QString();
    SysFreeString(text);
    SysFreeString(name);
    return result;
}

void logFailure(Logging::Level level, const char* event, HRESULT result, const char* text) {
    VORLYN_LOG(level, "WmpMediaScanner").setEventName(QLatin1String(event)).addMetadata(QStringLiteral("errorCode"), result)
        << text;
}

void logAttributeFailure(const wchar_t* attribute, HRESULT result) {
    VORLYN_LOG(Logging::Warning, "WmpMediaScanner")
        .setEventName(QStringLiteral("wmpTrackGetItemInfoError"))
        .addMetadata(QStringLiteral("attr"), QString::fromWCharArray(attribute))
        .addMetadata(QStringLiteral("error"), result);
}

// "M/d/yyyy h:mm:ss AM" taken as UTC; seconds since 1970 as an unsigned 32-bit number, all ones
// for a time that does not fit. Null when the text has another form.
QVariant playerDate(const QString& text) {
    // The C locale fixes the AM and PM names to English. The text is split at its first space:
    // "1/2/1970 12:00:00 AM" gives the date 1/2/1970 and the time 12:00:00 AM, which is midnight,
    // and so 86400 seconds.
    const QLocale c = QLocale::c();
    const int space = text.indexOf(QLatin1Char(' '));
    if (space < 0)
        return QVariant();
    const QDate date = c.toDate(text.left(space), QStringLiteral("M/d/yyyy"));
    const QTime time = c.toTime(text.mid(space + 1), QStringLiteral("h:mm:ss AP"));
    if (!date.isValid() || !time.isValid())
        return QVariant();
    // A time before 1970 is negative here: "12/31/1969 11:59:59 PM" gives -1 and is answered as
    // 4294967295, not as null.
    const qint64 seconds = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    if (seconds < 0 || seconds > qint64(std::numeric_limits<uint32_t>::max()))
        return uint(std::numeric_limits<uint32_t>::max());
    return uint(seconds);
}

// Fills in what the player knows; an empty value or an unreadable date leaves its key out of the
// map. A failing call ends the whole table, not just its row.
void renderWMPItemStringAttributes(IWMPMedia* item, QVariantMap& map) {
    for (const TextAttribute& row : kTextAttributes) {
        QString value;
        const HRESULT result = itemInfo(item, row.attribute, value);
        if (FAILED(result)) {
            logAttributeFailure(row.attribute, result);
            return;
        }
        if (value.isEmpty())
            continue;
        if (row.kind == Kind::Text) {
            map.insert(QLatin1String(row.key), value);
        } else if (const QVariant date = playerDate(value); date.isValid()) {
            map.insert(QLatin1String(row.key), date);
        }
    }
}

// Unlike the text attributes, an empty or unparsable value is stored as 0. After a failing call
// the failed key is 0 and the keys of the rows below it are absent.
void renderWMPItemNumericAttributes(IWMPMedia* item, QVariantMap& map) {
    for (const NumberAttribute& row : kNumberAttributes) {
        QString value;
        const HRESULT result = itemInfo(item, row.attribute, value);
        if (FAILED(result)) {
            logAttributeFailure(row.attribute, result);
            map.insert(QLatin1String(row.key), 0);
            return;
        }
        if (value.isEmpty()) {
            map.insert(QLatin1String(row.key), 0);
            continue;
        }
        double number = 0;
        if (readNumber(row, value, number)) {
            map.insert(QLatin1String(row.key), number * row.scale);
        } else {
            map.insert(QLatin1String(row.key), 0);
            VORLYN_LOG(Logging::Warning, "WmpMediaScanner")
                    .setEventName(QStringLiteral("wmpTrackParseError"))
                    .addMetadata(QStringLiteral("numString"), value)
                << "Error converting number string to double: " << value;
        }
    }
}

// False only for a null item. Attribute failures leave the map with fewer keys but still count as
// success, so the caller must cope with a missing path.
bool renderWmpItem(IWMPMedia* item, QVariantMap& map) {
    if (!item)
        return false;
    renderWMPItemStringAttributes(item, map);
    renderWMPItemNumericAttributes(item, map);
    map.insert(QStringLiteral("isDRM"), false);
    return true;
}

}  // namespace

WmpMediaScanner::WmpMediaScanner(MediaProcessor& processor, MediaParserManager& parserManager,
                                 MediaScanTimestampDatabase& database, const QStringList& coveredPaths, ScanClock clock)
    : MediaScanner(processor, parserManager, database, std::move(clock)), m_coveredPaths(coveredPaths) {
    const HRESULT initialized = CoInitialize(nullptr);
    // Nothing to undo yet: a failed CoInitialize must not be matched by CoUninitialize.
    if (FAILED(initialized)) {
        logFailure(Logging::Error, "wmpMediaScannerCoInitializeFailed", initialized, "");
        throw CreateException();
    }
    const HRESULT created = CoCreateInstance(CLSID_WindowsMediaPlayer, nullptr, CLSCTX_INPROC_SERVER, IID_IWMPCore,
                                             m_wmpCore.outVoid());
    // The destructor does not run when a constructor throws, so the successful CoInitialize above
    // has to be balanced here.
    if (FAILED(created)) {
        CoUninitialize();
        m_wmpCore.reset();
        logFailure(Logging::Error, "wmpMediaScannerCoCreateInstanceFailed", created, "");
        throw CreateException();
    }
}

// The player is closed and its last pointer released before COM is left; the member's own
// destructor would come too late for that.
WmpMediaScanner::~WmpMediaScanner() {
    if (m_wmpCore) {
        m_wmpCore->close();
        m_wmpCore.reset();
    }
    CoUninitialize();
}

// An abort before the start leaves the time marks untouched. An abort during the tracks still
// passes through findPlaylists, whose loop then handles no playlist, and the end times are set.
void WmpMediaScanner::scanMediaLibrary() {
    if (m_mediaProcessor.isAborted())
        return;
    mark(m_overallScanStartTime);
    mark(m_scanTracksStartTime);
    findTracks();
    mark(m_scanTracksEndTime);
    findPlaylists();
    mark(m_overallScanEndTime);
}

bool WmpMediaScanner::hasCore() const {
    if (!m_wmpCore)
        VORLYN_LOG(Logging::Error, "WmpMediaScanner").setEventName(QStringLiteral("wmpCoreRetrievalError"))
            << "Error retrieving Windows Media Player core";
    return bool(m_wmpCore);
}

// Asks the collection for the items whose MediaType is "audio" and passes them on one by one.
// Failing to get the collection, the list or its count ends the track scan with a warning, but not
// the playlist scan that follows.
void WmpMediaScanner::findTracks() {
    VORLYN_LOG(Logging::Info, "WmpMediaScanner") << "Finding WMP tracks";
    if (!hasCore())
        return;
    ComRef<IWMPMediaCollection> collection;
    HRESULT result = m_wmpCore->get_mediaCollection(collection.out());
    if (FAILED(result) || !collection) {
        logFailure(Logging::Warning, "wmpScanTrackLibraryRetrievalError", result,
                   "Error retrieving Windows Media Player track library");
        return;
    }
    ComRef<IWMPPlaylist> tracks;
    BSTR attribute = SysAllocString(L"MediaType");
    BSTR value = SysAllocString(L"audio");
    result = collection->getByAttribute(attribute, value, tracks.out());
    SysFreeString(value);
    SysFreeString(attribute);
    if (FAILED(result) || !tracks) {
        logFailure(Logging::Warning, "wmpScanTracksRetrievalError", result, "Error retrieving Windows Media Player tracks");
        return;
    }
    LONG count = 0;
    result = tracks->get_count(&count);
    if (FAILED(result)) {
        logFailure(Logging::Warning, "wmpScanTrackCountRetrievalError", result,
                   "Error retrieving Windows Media Player track count");
        return;
    }
    // The abort flag is read before each item, so an abort takes effect after the current track. A
    // track that cannot be fetched is logged and skipped.
    for (LONG index = 0; index < count && !m_mediaProcessor.isAborted(); ++index) {
        ComRef<IWMPMedia> item;
        result = tracks->get_Item(index, item.out());
        if (FAILED(result)) {
            VORLYN_LOG(Logging::Warning, "WmpMediaScanner")
                    .setEventName(QStringLiteral("wmpScanTrackRetrievalError"))
                    .addMetadata(QStringLiteral("index"), index)
                    .addMetadata(QStringLiteral("errorCode"), result)
                << "Error retrieving Windows Media Player track " << index;
            continue;
        }
        processWmpItem(item.get());
    }
}

// The checks run from cheap to costly: the path and file data come first, and the hash, which
// needs the file's content, is taken only for a changed file of a supported format.
void WmpMediaScanner::processWmpItem(IWMPMedia* item) {
    ++m_filesItemsScanned;
    QVariantMap map;
    if (!renderWmpItem(item, map))
        return;
    const QFileInfo file(map.value(QStringLiteral("path")).toString());
    // An item without a path names no file, not the current folder.
    const QString absolute = file.filePath().isEmpty() ? QString() : file.absoluteFilePath();
    if (!shouldProcess(absolute))
        return;
    const QString key = FileSystemUtility::NativePathKey(absolute);
    const qint64 modified = file.lastModified().toMSecsSinceEpoch();
    // The stored lastScanTime is the file's modification time at its last scan, not the time of
    // that scan (see the insert below). With 1000 stored, a file modified at 1000 is skipped and
    // one at 1001 goes on.
    if (modified <= m_timestampDatabase.getEntry(key).lastScanTime) {
        ++m_totalUnchangedFilesSkipped;
        VORLYN_LOG(Logging::Trace, "WmpMediaScanner")
            << "Skipping wmp file because it hasn't been modified since last scan. File: " << absolute;
        return;
    }
    // Counted before the format check, so the figures per suffix include unsupported files.
    ++m_itemsScannedOfType[file.suffix()];
    QString extension;
    if (!m_mediaProcessor.isSupportedFile(absolute, extension)) {
        ++m_totalUnsupportedFilesSkipped;
        VORLYN_LOG(Logging::Debug, "WmpMediaScanner") << "Skipping wmp file because it is unsupported format. File: " << absolute;
        VORLYN_LOG(Logging::Info, "WmpMediaScanner")
            .setEventName(QStringLiteral("wmpScanUnsupportedFormat"))
            .addMetadata(QStringLiteral("ext"), file.suffix());
        return;
    }
    m_totalAmountOfDataParsed += static_cast<uint64_t>(file.size());
    const QString md5 = FileSystemUtility::GetFileHash(absolute);
    // An empty hash stands for a file that could not be read; it is counted with the files not
    // found.
    if (md5.isEmpty()) {
        ++m_totalNotFoundFilesSkipped;
        VORLYN_LOG(Logging::Debug, "WmpMediaScanner") << "Skipping wmp file because it cannot be read. File: " << absolute;
        VORLYN_LOG(Logging::Info, "WmpMediaScanner")
            .setEventName(QStringLiteral("wmpScanFileUnreadable"))
            .addMetadata(QStringLiteral("ext"), file.suffix());
        return;
    }
    map.insert(QStringLiteral("extension"), extension);
    map.insert(QStringLiteral("objectType"), QStringLiteral("AUDIO"));
    map.insert(QStringLiteral("source"), QStringLiteral("Windows Media Player"));
    // The value compared with `modified` on a later scan, so it has to stay a modification time in
    // milliseconds.
    map.insert(QStringLiteral("lastScanTime"), modified);
    map.insert(QStringLiteral("md5"), md5);
    const QString path = map.value(QStringLiteral("path")).toString();
    if (!m_mediaProcessor.isDuplicateMD5(md5, path)) {
        // The two tables above supply neither album art nor disc number, so these are named to the
        // parser, which works on the same map. The sort fields are filled in after it and before
        // the map is handed on.
        m_parserManager.ProcessMediaFields(map, path, QStringList{QStringLiteral("albumArt"), QStringLiteral("diskNumber")});
        populateMediaSortFields(map);
        m_mediaProcessor.processMediaObject(map);
        ++m_totalFilesParsed;
    } else if (!m_mediaProcessor.isAborted()) {
        m_mediaProcessor.updateScanTimestamp(map);
        ++m_totalDuplicateFilesSkipped;
    }
}

bool WmpMediaScanner::isCovered(const QString& nativePath) const {
    for (const QString& covered : m_coveredPaths) {
        if (!nativePath.startsWith(covered, Qt::CaseInsensitive))
            continue;
        // C:\Music covers C:\Music\a.mp3, not C:\Music2\a.mp3.
        if (nativePath.size() == covered.size() || covered.endsWith(QLatin1Char('\\')) ||
            nativePath[covered.size()] == QLatin1Char('\\'))
            return true;
    }
    return false;
}

// Each refusal raises exactly one counter. Coverage is tested first, so a covered file that has
// vanished counts as covered by another scan, not as missing.
bool WmpMediaScanner::shouldProcess(const QString& path) {
    if (isCovered(FileSystemUtility::NativePathKey(path))) {
        ++m_totalItemsSkippedDueToOtherScan;
        VORLYN_LOG(Logging::Trace, "WmpMediaScanner") << "Ignoring track in WMP because it was in FS/iTunes scan: " << path;
        return false;
    }
    const QFileInfo file(path);
    if (!file.exists()) {
        ++m_totalNotFoundFilesSkipped;
        VORLYN_LOG(Logging::Debug, "WmpMediaScanner") << "Skipping wmp file because it cannot be found. File: " << path;
        return false;
    }
    if (file.size() <= 0) {
        ++m_totalEmptyFilesSkipped;
        VORLYN_LOG(Logging::Debug, "WmpMediaScanner") << "Skipping wmp file because it is empty. File: " << path;
        return false;
    }
    return true;
}

// Same course as findTracks, over the player's playlists. It runs after the tracks because songs
// are resolved through the scan data in the timestamp database.
void WmpMediaScanner::findPlaylists() {
    VORLYN_LOG(Logging::Info, "WmpMediaScanner") << "Finding WMP playlists";
    if (!hasCore())
        return;
    ComRef<IWMPPlaylistCollection> collection;
    HRESULT result = m_wmpCore->get_playlistCollection(collection.out());
    if (FAILED(result) || !collection) {
        logFailure(Logging::Warning, "wmpPlaylistLibraryRetrievalError", result,
                   "Error retrieving Windows Media Player playlist library");
        return;
    }
    ComRef<IWMPPlaylistArray> playlists;
    result = collection->getAll(playlists.out());
    if (FAILED(result) || !playlists) {
        logFailure(Logging::Warning, "wmpPlaylistsRetrievalError", result, "Error retrieving Windows Media Player playlists");
        return;
    }
    LONG count = 0;
    // A count that cannot be read is taken as no playlists, without a log entry.
    if (FAILED(playlists->get_count(&count)))
        count = 0;
    for (LONG index = 0; index < count && !m_mediaProcessor.isAborted(); ++index) {
        ComRef<IWMPPlaylist> playlist;
        result = playlists->Item(index, playlist.out());
        if (FAILED(result)) {
            logFailure(Logging::Warning, "wmpPlaylistRetrievalError", result, "Error retrieving Windows Media Player playlist");
            continue;
        }
        processWmpPlaylistItem(playlist.get());
    }
}

// Builds the playlist's map piece by piece. A part that cannot be read is logged and left out, or
// false for isSmartList, and the rest is still handed to the processor.
void WmpMediaScanner::processWmpPlaylistItem(IWMPPlaylist* playlist) {
    if (!playlist)
        return;
    QVariantMap map{{QStringLiteral("objectType"), QStringLiteral("playlist")},
                    {QStringLiteral("source"), QStringLiteral("Windows Media Player")}};
    QString type;
    HRESULT result = itemInfo(playlist, L"PlaylistType", type);
    if (SUCCEEDED(result)) {
        map.insert(QStringLiteral("isSmartList"), type == QLatin1String("Auto"));
    } else {
        map.insert(QStringLiteral("isSmartList"), false);
        logFailure(Logging::Warning, "wmpPlaylistTypeRetrievalError", result,
                   "Error retrieving Windows Media Player playlist type");
    }
    QString title;
    result = itemInfo(playlist, L"Title", title);
    if (SUCCEEDED(result)) {
        map.insert(QStringLiteral("name"), title);
        // The id is derived from the title, so "Rock" becomes "__WMP_PLAYLIST_Rock" and a renamed
        // playlist gets another id.
        map.insert(QStringLiteral("id"), QStringLiteral("__WMP_PLAYLIST_") + title);
    } else {
        logFailure(Logging::Warning, "wmpPlaylistNameRetrievalError", result,
                   "Error retrieving Windows Media Player playlist name");
    }
    QStringList songs;
    result = processPlaylistItems(playlist, songs);
    // After a failure the songs gathered so far are dropped and the key is absent, which differs
    // from the empty list of a playlist with no usable songs.
    if (SUCCEEDED(result))
        map.insert(QStringLiteral("songs"), songs);
    else
        logFailure(Logging::Warning, "wmpPlaylistItemRetrievalError", result,
                   "Error retrieving Windows Media Player playlist items");
    // Reading the members does not look at the abort flag, so it is checked here: an aborted scan
    // neither counts nor delivers this playlist.
    if (m_mediaProcessor.isAborted())
        return;
    ++m_totalNumberOfPlaylistsParsed;
    m_mediaProcessor.processPlaylistObject(map);
}

// Appends the md5 of each known song to `songs` in playlist order, repeats included, and returns
// the last call's result. On failure `songs` may be partly filled.
int32_t WmpMediaScanner::processPlaylistItems(IWMPPlaylist* playlist, QStringList& songs) {
    LONG count = 0;
    HRESULT result = playlist->get_count(&count);
    // A longer list is cut, not refused: the loop below reads its first MaxPlaylistSize members.
    if (count > MaxPlaylistSize)
        VORLYN_LOG(Logging::Info, "WmpMediaScanner")
            .setEventName(QStringLiteral("wmpPlaylistLargerThanMax"))
            .addMetadata(QStringLiteral("maxSize"), MaxPlaylistSize)
            .addMetadata(QStringLiteral("playlistSize"), count);
    // The result is part of the condition, so the `continue` after a failed call ends the loop,
    // while the one for an empty address or an unusable file moves to the next member.
    for (LONG index = 0; index < count && index < MaxPlaylistSize && SUCCEEDED(result); ++index) {
        ComRef<IWMPMedia> member;
        result = playlist->get_Item(index, member.out());
        if (FAILED(result))
            continue;
        QString url;
        result = itemInfo(member.get(), L"SourceURL", url);
        if (FAILED(result) || url.isEmpty())
            continue;
        const QFileInfo file(url);
        if (!file.exists() || file.size() <= 0)
            continue;
        // Uses the same form of key as processWmpItem, so a member finds the entry of its track. A
        // file without a stored md5 cannot be referred to and is left out of the playlist.
        const QString md5 = m_timestampDatabase.getEntry(FileSystemUtility::NativePathKey(file.absoluteFilePath())).md5;
        if (!md5.isEmpty()) {
            ++m_totalNumberOfPlaylistItemsParsed;
            songs.append(md5);
        } else {
            ++m_totalNumberOfPlaylistsItemsIgnored;
            VORLYN_LOG(Logging::Trace, "WmpMediaScanner")
                << "Throwing out song from playlist because we couldn't find it in scan data: " << url;
        }
    }
    return result;
}

// The shared counters are logged by the base class under the "wmp" prefix; the count of tracks
// left to another scan is added here.
void WmpMediaScanner::logStatistics() {
    VORLYN_LOG(Logging::Info, "WmpMediaScanner") << "================ WMP Media Scanner Stats ================";
    logCommonScannerStatistics(QStringLiteral("wmp"));
    VORLYN_LOG(Logging::Info, "WmpMediaScanner")
        .setEventName(QStringLiteral("wmpTotalItemsSkippedDueToOtherScan"))
        .addMetadata(QStringLiteral("count"), m_totalItemsSkippedDueToOtherScan);
    VORLYN_LOG(Logging::Info, "WmpMediaScanner") << "============== End WMP Media Scanner Stats ==============";
}

}  // namespace Vorlyn
