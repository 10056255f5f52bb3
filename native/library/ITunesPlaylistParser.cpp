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
            mInPlaylistItems = true;
            clearCurrent();
        } else {
            mCurrentKey = text;
        }
    } else if (path == QLatin1String("/plist/dict/array/dict/array/dict/key")) {
        mCurrentKey = text;
    } else if (path == QLatin1String("/plist/dict/array/dict")) {
        finishPlaylist();
    } else if (!mCurrentKey.isEmpty()) {
        takeValue(name, text);
        takePlaylistValue();
        clearCurrent();
    }
}

void ITunesPlaylistParser::takePlaylistValue() {
    if (mSkipPlaylist)
        return;
    if (mCurrentKey == QLatin1String("Master") || mCurrentKey == QLatin1String("Distinguished Kind"))
        mSkipPlaylist = true;
    else if (mInPlaylistItems && mCurrentKey == QLatin1String("Track ID"))
        mTrackIds.append(mCurrentValue);
    else if (mCurrentKey == QLatin1String("Name"))
        mPlaylist.insert(QStringLiteral("name"), mCurrentValue);
    else if (mCurrentKey == QLatin1String("Playlist Persistent ID"))
        mPlaylist.insert(QStringLiteral("id"), mCurrentValue);
    else if (mCurrentKey == QLatin1String("Smart Info"))
        mPlaylist.insert(QStringLiteral("isSmartList"), true);
}

void ITunesPlaylistParser::finishPlaylist() {
    if (!mSkipPlaylist && !mProcessor.isAborted()) {
        QStringList songs;
        for (const QVariant& id : mTrackIds) {
            const auto song = mScannedSongs.constFind(id.toString());
            if (song != mScannedSongs.constEnd())
                songs.append(song.value());
            else
                ++mItemsIgnored;
        }
        if (!mProcessor.isAborted()) {
            mPlaylist.insert(QStringLiteral("objectType"), QStringLiteral("playlist"));
            mPlaylist.insert(QStringLiteral("songs"), songs);
            mPlaylist.insert(QStringLiteral("source"), QStringLiteral("iTunes"));
            processScannedPlaylist(mPlaylist);
            mProcessor.processPlaylistObject(mPlaylist);
            ++mPlaylistsParsed;
        }
    }
    mPlaylist.clear();
    mTrackIds.clear();
    clearCurrent();
    mInPlaylistItems = false;
    mSkipPlaylist = false;
}

void ITunesPlaylistParser::processScannedPlaylist(QVariantMap& playlist) {
    QStringList fingerprints;
    for (const QString& path : playlist.value(QStringLiteral("songs")).toStringList()) {
        if (mProcessor.isAborted())
            break;
        const QString md5 = mDatabase.getEntry(FileSystemUtility::NativePathKey(path)).md5;
        if (!md5.isEmpty()) {
            ++mItemsParsed;
            fingerprints.append(md5);
        } else {
            ++mItemsIgnored;
            VORLYN_LOG(Logging::Trace, "ITunesMediaScanner")
                << "Throwing out song from playlist because we couldn't find it in scan data: " << path;
        }
    }
    playlist.insert(QStringLiteral("songs"), fingerprints);
}

void ITunesPlaylistParser::addStatistics(QVariantMap& statistics) {
    statistics.insert(QStringLiteral("TotalPlayListParsed"), mPlaylistsParsed);
    statistics.insert(QStringLiteral("TotalPlaylistItemsParsed"), mItemsParsed);
    statistics.insert(QStringLiteral("TotalPlaylistItemsIgnored"), mItemsIgnored);
}

}  // namespace Vorlyn
