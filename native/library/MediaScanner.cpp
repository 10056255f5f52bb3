#include "library/MediaScanner.h"

#include <QElapsedTimer>

#include <utility>

#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

int32_t durationMs(const std::optional<int64_t>& start, const std::optional<int64_t>& end) {
    return start && end ? static_cast<int32_t>(*end - *start) : 0;
}

}  // namespace

ScanClock ScanClock::system() {
    return ScanClock{[] { return QTime::currentTime(); }, [] {
                         QElapsedTimer timer;
                         timer.start();
                         return static_cast<int64_t>(timer.msecsSinceReference());
                     }};
}

QString ScanClock::timeText(const QTime& time) { return time.toString(QStringLiteral("hh:mm:ss.zzz")); }

const char* MediaScanner::CreateException::what() const noexcept { return "Exception occurred creating media scanner"; }

MediaScanner::MediaScanner(MediaProcessor& processor, MediaParserManager& parserManager,
                           MediaScanTimestampDatabase& database, ScanClock clock)
    : mMediaProcessor(processor), mParserManager(parserManager), mTimestampDatabase(database), mClock(std::move(clock)) {}

MediaScanner::~MediaScanner() = default;

void MediaScanner::mark(ScanMark& moment) {
    moment.timeOfDay = mClock.timeOfDay();
    moment.monotonicMs = mClock.monotonicMs();
}

void MediaScanner::logCommonScannerStatistics(const QString& prefix) {
    const int32_t overall = durationMs(mOverallScanStartTime.monotonicMs, mOverallScanEndTime.monotonicMs);
    const int32_t tracks = durationMs(mScanTracksStartTime.monotonicMs, mScanTracksEndTime.monotonicMs);
    const int32_t playlists = overall - tracks;
    const uint32_t playlistCount = mTotalNumberOfPlaylistsParsed;
    const int32_t averageOriginal = playlistCount == 0 ? 0
        : static_cast<int32_t>((mTotalNumberOfPlaylistItemsParsed + mTotalNumberOfPlaylistsItemsIgnored) / playlistCount);
    const int32_t averageParsed =
        playlistCount == 0 ? 0 : static_cast<int32_t>(mTotalNumberOfPlaylistItemsParsed / playlistCount);

    // Records with a text carry no event name; the others carry an event name and one field.
    auto text = [](const char* label, const ScanMark& moment) {
        VORLYN_LOG(Logging::Info, "MediaScanner")
            << label << ScanClock::timeText(moment.timeOfDay);
    };
    auto event = [&prefix](const char* name, const char* field, const QVariant& value) {
        VORLYN_LOG(Logging::Info, "MediaScanner")
            .setEventName(prefix + QLatin1String(name))
            .addMetadata(QLatin1String(field), value);
    };

    text("Overall Scan Start Time:\t", mOverallScanStartTime);
    text("Overall Scan End Time:\t", mOverallScanEndTime);
    event("ScanTotalTime", "msec", overall);
    text("Scan Tracks Start Time:\t", mScanTracksStartTime);
    text("Scan Tracks End Time:\t", mScanTracksEndTime);
    event("TrackScanTotalTime", "msec", tracks);
    event("PlaylistScanTotalTime", "msec", playlists);
    event("FilesItemsScanned", "count", mFilesItemsScanned);
    event("TotalFilesParsed", "count", mTotalFilesParsed);
    event("TotalDuplicateFilesSkipped", "count", mTotalDuplicateFilesSkipped);
    event("TotalUnchangedFilesSkipped", "count", mTotalUnchangedFilesSkipped);
    event("TotalUnsupportedFilesSkipped", "count", mTotalUnsupportedFilesSkipped);
    event("TotalEmptyFilesSkipped", "count", mTotalEmptyFilesSkipped);
    event("TotalNotFoundFilesSkipped", "count", mTotalNotFoundFilesSkipped);
    event("TotalAmountOfDataParsed", "bytes", QVariant::fromValue<quint64>(mTotalAmountOfDataParsed));
    event("TotalNumberOfPlaylistsParsed", "count", mTotalNumberOfPlaylistsParsed);
    event("TotalNumberOfPlaylistItemsParsed", "count", mTotalNumberOfPlaylistItemsParsed);
    event("TotalNumberOfPlaylistsItemsIgnored", "count", mTotalNumberOfPlaylistsItemsIgnored);
    event("AverageOriginalPlaylistSize", "count", averageOriginal);
    event("AverageParsedPlaylistSize", "count", averageParsed);
    for (auto it = mItemsScannedOfType.constBegin(); it != mItemsScannedOfType.constEnd(); ++it)
        VORLYN_LOG(Logging::Info, "MediaScanner")
            .setEventName(prefix + QLatin1String("TotalItemsScannedOfType"))
            .addMetadata(QStringLiteral("count"), it.value())
            .addMetadata(QStringLiteral("ext"), it.key());
}

}  // namespace Vorlyn
