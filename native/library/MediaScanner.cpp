/*
 * Supplies the timekeeping and the statistics log that scanners share. A scan sets its moments
 * through mark, which reads both functions of the clock handed to the constructor.
 * logCommonScannerStatistics then turns the moments into durations and the counters into averages,
 * and writes them as log records. It changes none of these members, so it belongs after the last
 * mark, and a second call logs the same numbers again.
 */
#include "library/MediaScanner.h"

#include <QElapsedTimer>

#include <utility>

#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

// Both ends must be marked, otherwise the answer is 0. The difference is narrowed to 32 bits,
// which hold about 24 days of milliseconds.
int32_t durationMs(const std::optional<int64_t>& start, const std::optional<int64_t>& end) {
    return start && end ? static_cast<int32_t>(*end - *start) : 0;
}

}  // namespace

ScanClock ScanClock::system() {
    return ScanClock{[] { return QTime::currentTime(); }, [] {
                         // The timer is started just to take the present moment: its distance from
                         // the clock's fixed reference is returned, so values from separate calls
                         // can be subtracted from each other.
                         QElapsedTimer timer;
                         timer.start();
                         return static_cast<int64_t>(timer.msecsSinceReference());
                     }};
}

QString ScanClock::timeText(const QTime& time) { return time.toString(QStringLiteral("hh:mm:ss.zzz")); }

const char* MediaScanner::CreateException::what() const noexcept { return "Exception occurred creating media scanner"; }

MediaScanner::MediaScanner(MediaProcessor& processor, MediaParserManager& parserManager,
                           MediaScanTimestampDatabase& database, ScanClock clock)
    : m_mediaProcessor(processor), m_parserManager(parserManager), m_timestampDatabase(database), m_clock(std::move(clock)) {}

MediaScanner::~MediaScanner() = default;

void MediaScanner::mark(ScanMark& moment) {
    moment.timeOfDay = m_clock.timeOfDay();
    moment.monotonicMs = m_clock.monotonicMs();
}

void MediaScanner::logCommonScannerStatistics(const QString& prefix) {
    const int32_t overall = durationMs(m_overallScanStartTime.monotonicMs, m_overallScanEndTime.monotonicMs);
    const int32_t tracks = durationMs(m_scanTracksStartTime.monotonicMs, m_scanTracksEndTime.monotonicMs);
    // Whatever the scan spent outside the track pass counts as playlist time: 60000 ms overall
    // with 45000 ms of tracks leaves 15000. The figure has a meaning once all four moments are
    // marked.
    const int32_t playlists = overall - tracks;
    const uint32_t playlistCount = m_totalNumberOfPlaylistsParsed;
    // The original size counts the ignored items too, the parsed size does not. With 3 playlists,
    // 40 items parsed and 11 ignored, this gives 51 / 3 = 17 and the next average 40 / 3 = 13, the
    // fraction dropped. Without playlists both are 0, which also avoids a division by zero.
    const int32_t averageOriginal = playlistCount == 0 ? 0
        : static_cast<int32_t>((m_totalNumberOfPlaylistItemsParsed + m_totalNumberOfPlaylistsItemsIgnored) / playlistCount);
    const int32_t averageParsed =
        playlistCount == 0 ? 0 : static_cast<int32_t>(m_totalNumberOfPlaylistItemsParsed / playlistCount);

    // Records with a text carry no event name; the others carry an event name and one field.
    auto text = [](const char* label, const ScanMark& moment) {
        // An unmarked moment has a null time, whose text is empty, so the label is then logged
        // alone.
        VORLYN_LOG(Logging::Info, "MediaScanner")
            << label << ScanClock::timeText(moment.timeOfDay);
    };
    auto event = [&prefix](const char* name, const char* field, const QVariant& value) {
        // The prefix and the name are joined without a separator: "fs" and "ScanTotalTime" give
        // "fsScanTotalTime".
        VORLYN_LOG(Logging::Info, "MediaScanner")
            .setEventName(prefix + QLatin1String(name))
            .addMetadata(QLatin1String(field), value);
    };

    text("Overall Scan Start Time:\t", m_overallScanStartTime);
    text("Overall Scan End Time:\t", m_overallScanEndTime);
    event("ScanTotalTime", "msec", overall);
    text("Scan Tracks Start Time:\t", m_scanTracksStartTime);
    text("Scan Tracks End Time:\t", m_scanTracksEndTime);
    event("TrackScanTotalTime", "msec", tracks);
    event("PlaylistScanTotalTime", "msec", playlists);
    event("FilesItemsScanned", "count", m_filesItemsScanned);
    event("TotalFilesParsed", "count", m_totalFilesParsed);
    event("TotalDuplicateFilesSkipped", "count", m_totalDuplicateFilesSkipped);
    event("TotalUnchangedFilesSkipped", "count", m_totalUnchangedFilesSkipped);
    event("TotalUnsupportedFilesSkipped", "count", m_totalUnsupportedFilesSkipped);
    event("TotalEmptyFilesSkipped", "count", m_totalEmptyFilesSkipped);
    event("TotalNotFoundFilesSkipped", "count", m_totalNotFoundFilesSkipped);
    event("TotalAmountOfDataParsed", "bytes", QVariant::fromValue<quint64>(m_totalAmountOfDataParsed));
    event("TotalNumberOfPlaylistsParsed", "count", m_totalNumberOfPlaylistsParsed);
    event("TotalNumberOfPlaylistItemsParsed", "count", m_totalNumberOfPlaylistItemsParsed);
    event("TotalNumberOfPlaylistsItemsIgnored", "count", m_totalNumberOfPlaylistsItemsIgnored);
    event("AverageOriginalPlaylistSize", "count", averageOriginal);
    event("AverageParsedPlaylistSize", "count", averageParsed);
    // The map's keys are case-sensitive, so "MP3" and "mp3" get a record each, "MP3" first.
    for (auto it = m_itemsScannedOfType.constBegin(); it != m_itemsScannedOfType.constEnd(); ++it)
        VORLYN_LOG(Logging::Info, "MediaScanner")
            .setEventName(prefix + QLatin1String("TotalItemsScannedOfType"))
            .addMetadata(QStringLiteral("count"), it.value())
            .addMetadata(QStringLiteral("ext"), it.key());
}

}  // namespace Vorlyn
