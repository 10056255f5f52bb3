#pragma once
// The base of the library scanners (folders, the iTunes library, the Windows Media Player
// library): what every scanner is given, the times and counters of its scan, its one error signal
// for the page, and the logging of the statistics all scanners share.
// A scanner lives for one source of one scan: made, run and destroyed by the scan coordinator on
// the scan thread, which also reads its times and counters without a lock. The error signal
// reaches the scan handler through a queued connection.

#include <QMap>
#include <QObject>
#include <QString>
#include <QTime>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace Vorlyn {

class MediaParserManager;
class MediaProcessor;
class MediaScanTimestampDatabase;

// Where a scan reads the time: the time of day for the log's texts, and a monotonic count of
// milliseconds for the durations, so that a scan across midnight or a change of the clock logs
// its true length.
struct ScanClock {
    std::function<QTime()> timeOfDay;
    std::function<int64_t()> monotonicMs;

    static ScanClock system();
    // A time of day as the log's texts show it ("hh:mm:ss.zzz").
    static QString timeText(const QTime& time);
};

class MediaScanner : public QObject {
    Q_OBJECT
public:
    // Thrown by a scanner's constructor when the scanner cannot be set up; the scanner logs why.
    class CreateException : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    // The three are not owned and outlive the scanner.
    MediaScanner(MediaProcessor& processor, MediaParserManager& parserManager, MediaScanTimestampDatabase& database,
                 ScanClock clock = ScanClock::system());
    ~MediaScanner() override;

    // Scans the source on the calling thread, handing every track and playlist to the processor;
    // returns at once, touching nothing, when the scan is aborted.
    virtual void scanMediaLibrary() = 0;
    // Logs the scanner's own banner and counters around logCommonScannerStatistics.
    virtual void logStatistics() = 0;

signals:
    void signalSendMediaScannerErrorResponse(const QString& message);

protected:
    // A moment of the scan: its time of day (null until marked) and its place on the monotonic clock.
    struct ScanMark {
        QTime timeOfDay;
        std::optional<int64_t> monotonicMs;
    };

    // Sets the mark to now.
    void mark(ScanMark& moment);

    // INFO records of component "MediaScanner", every event name beginning with `prefix` ("fs",
    // "iTunes", "wmp"): the four times as texts, the overall, track and playlist durations
    // ("msec"), every counter ("count", "bytes" for the data), the two average playlist sizes,
    // and one record per file suffix in ascending order. A duration with an unmarked end is 0.
    void logCommonScannerStatistics(const QString& prefix);

    MediaProcessor& m_mediaProcessor;
    MediaParserManager& m_parserManager;
    MediaScanTimestampDatabase& m_timestampDatabase;

    ScanMark m_overallScanStartTime;
    ScanMark m_overallScanEndTime;
    ScanMark m_scanTracksStartTime;
    ScanMark m_scanTracksEndTime;  // also the start of the playlist pass

    uint32_t m_filesItemsScanned = 0;
    uint32_t m_totalFilesParsed = 0;
    uint32_t m_totalDuplicateFilesSkipped = 0;
    uint32_t m_totalUnchangedFilesSkipped = 0;
    uint32_t m_totalUnsupportedFilesSkipped = 0;
    uint32_t m_totalEmptyFilesSkipped = 0;
    uint32_t m_totalNotFoundFilesSkipped = 0;
    uint64_t m_totalAmountOfDataParsed = 0;
    uint32_t m_totalNumberOfPlaylistsParsed = 0;
    uint32_t m_totalNumberOfPlaylistItemsParsed = 0;
    uint32_t m_totalNumberOfPlaylistsItemsIgnored = 0;
    // Per file suffix as the file name spells it (case kept, no dot).
    QMap<QString, uint32_t> m_itemsScannedOfType;

private:
    ScanClock m_clock;
};

}  // namespace Vorlyn
