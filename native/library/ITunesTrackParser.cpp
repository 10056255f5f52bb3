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

struct TrackKey {
    const char* iTunesKey;
    const char* mapKey;
    Conversion conversion;
};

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

QVariant convert(Conversion conversion, const QString& text) {
    switch (conversion) {
    case Conversion::Text:
        return text;
    case Conversion::Flag:
        return ITunesValue::flag(text);
    case Conversion::Number:
        return ITunesValue::number(text);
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

void ITunesTrackParser::parseElement(const QString& path, const QString& name, const QString& text) {
    if (path == QLatin1String("/plist/dict/dict/key")) {
        clearCurrent();
    } else if (path == QLatin1String("/plist/dict/dict/dict/key")) {
        mCurrentKey = text;
    } else if (path == QLatin1String("/plist/dict/dict/dict")) {
        finishTrack();
    } else if (!mCurrentKey.isEmpty()) {
        takeValue(name, text);
        takeTrackValue();
    }
}

void ITunesTrackParser::takeTrackValue() {
    if (mCurrentKey == QLatin1String("Location")) {
        const QString path = ITunesValue::filePath(mCurrentValue);
        if (!path.isEmpty())
            mTrack.insert(QStringLiteral("path"), path);
        return;
    }
    for (const TrackKey& key : kTrackKeys) {
        if (mCurrentKey == QLatin1String(key.iTunesKey)) {
            const QVariant value = convert(key.conversion, mCurrentValue);
            if (value.isValid())
                mTrack.insert(QLatin1String(key.mapKey), value);
            return;
        }
    }
}

void ITunesTrackParser::finishTrack() {
    processTrack();
    mTrack.clear();
}

void ITunesTrackParser::processTrack() {
    ++mScanned;
    if (!mTrack.contains(QStringLiteral("path"))) {
        ++mWithoutLocalFile;
        return;
    }
    const QFileInfo file(mTrack.value(QStringLiteral("path")).toString());
    ++mSuffixCounts[file.suffix()];
    mTotalSize += static_cast<uint64_t>(std::max<qint64>(file.size(), 0));
    if (mProcessor.isAborted())
        return;
    const QString absolute = file.absoluteFilePath();
    if (!file.exists()) {
        ++mNotFound;
        traceSkipped("Skipping iTunes file because it cannot be found. File: ", absolute);
        return;
    }
    if (file.size() <= 0) {
        ++mEmpty;
        traceSkipped("Skipping iTunes file because it is empty. File: ", absolute);
        return;
    }
    QString extension;
    if (!mProcessor.isSupportedFile(absolute, extension)) {
        ++mUnsupported;
        traceSkipped("Skipping itunes file because it is unsupported format. File: ", absolute);
        return;
    }
    mTrack.insert(QStringLiteral("extension"), extension);
    const QString key = FileSystemUtility::NativePathKey(absolute);
    // Registered before the unchanged test: playlists name tracks that are not sent again.
    mScannedSongs.insert(mTrack.value(QStringLiteral("songPlistId")).toString(), key);
    const qint64 modified = file.lastModified().toMSecsSinceEpoch();
    if (modified <= mDatabase.getEntry(key).lastScanTime) {
        ++mUnchanged;
        traceSkipped("Skipping itunes file because it hasn't been modified since last scan. File: ", absolute);
        return;
    }
    mTrack.insert(QStringLiteral("source"), QStringLiteral("iTunes"));
    mTrack.insert(QStringLiteral("lastScanTime"), modified);
    mTrack.insert(QStringLiteral("objectType"), objectTypeOf(extension));
    if (!mTrack.contains(QStringLiteral("diskNumber"))) {
        VORLYN_LOG(Logging::Trace, "ITunesMediaScanner") << "No disc number found for song: " << absolute;
        mTrack.insert(QStringLiteral("diskNumber"), 1);
    }
    const QString md5 = FileSystemUtility::GetFileHash(absolute);
    if (md5.isEmpty()) {
        ++mNotFound;
        traceSkipped("Skipping iTunes file because it cannot be read. File: ", absolute);
        VORLYN_LOG(Logging::Info, "ITunesMediaScanner")
            .setEventName(QStringLiteral("iTunesScanFileUnreadable"))
            .addMetadata(QStringLiteral("ext"), file.suffix());
        return;
    }
    mTrack.insert(QStringLiteral("md5"), md5);
    if (mProcessor.isAborted())
        return;
    const QString path = mTrack.value(QStringLiteral("path")).toString();
    if (mProcessor.isDuplicateMD5(md5, path)) {
        if (!mProcessor.isAborted()) {
            ++mDuplicate;
            mProcessor.updateScanTimestamp(mTrack);
        }
        return;
    }
    mParserManager.ProcessMediaFields(mTrack, path, QStringList{QStringLiteral("albumArt")});
    ++mParsed;
    populateMediaSortFields(mTrack);
    mProcessor.processMediaObject(mTrack);
}

void ITunesTrackParser::addStatistics(QVariantMap& statistics) {
    statistics.insert(QStringLiteral("TotalItemsScanned"), mScanned);
    statistics.insert(QStringLiteral("TotalItemsParsed"), mParsed);
    statistics.insert(QStringLiteral("TotalUnchangedItems"), mUnchanged);
    statistics.insert(QStringLiteral("TotalUnsupportedItems"), mUnsupported);
    statistics.insert(QStringLiteral("TotalEmptyItems"), mEmpty);
    statistics.insert(QStringLiteral("TotalNotFoundItems"), mNotFound);
    statistics.insert(QStringLiteral("TotalDuplicateItems"), mDuplicate);
    statistics.insert(QStringLiteral("TotaliCloudItems"), mWithoutLocalFile);
    statistics.insert(QStringLiteral("TotalSize"), QVariant::fromValue<quint64>(mTotalSize));
    QVariantMap suffixes;
    for (auto it = mSuffixCounts.cbegin(); it != mSuffixCounts.cend(); ++it)
        suffixes.insert(it.key(), it.value());
    statistics.insert(QStringLiteral("TotalItemsScannedOfType"), suffixes);
}

}  // namespace Vorlyn
