#pragma once
// Writes one progressive HTTP download into a file of the streaming cache while the audio library
// plays it: the body into the file, the HTTP status from the status line, the transfer statistics
// to the stream at most once per interval (`dataReceived`), and every short write (`writeError`).
// The stream factory makes one per URL stream, lets it create its file, hands it to the library as
// the user value of the download callback, and closes it when the download has ended: a complete
// download's file enters the file cache, any other is removed.
//
// Thread: made, `createFile`d, closed and removed on the factory's thread; `handleData` runs on the
// library's download thread of its stream, between `createFile` and the download-end sync, and
// emits `writeError` and `dataReceived` there (queued to the stream).

#include <QFile>
#include <QObject>
#include <QString>

#include <cstdint>

#include "net/UrlRequestStats.h"

namespace Vorlyn {
namespace Audio {

class DownloadHandler : public QObject {
    Q_OBJECT
public:
    // `timeUpdateInterval` is the least time in milliseconds between two statistics reports; the
    // clock times the reports and the statistics (nanoseconds of a monotonic clock).
    DownloadHandler(const QString& key, uint timeUpdateInterval, QObject* parent,
                    UrlRequestStats::Clock clock = &UrlRequestStats::steadyNow);
    ~DownloadHandler() override;

    // Creates a new file with a unique name ending in ".stream" in `folder`; false when no name is
    // free or the file cannot be created. An earlier file is closed first.
    bool createFile(const QString& folder);
    // The library's download callback: a body block, the header block (length 0) or the end (null).
    void handleData(const void* buffer, uint32_t length);
    // Closes the file; it stays on disk.
    void close();
    // Closes the file and deletes it; nothing when no file was created.
    void remove();

    QString getKey() const { return m_key; }
    QString getFileName() const { return m_file.fileName(); }
    // The status of the status line, 0 until one in the expected form was read.
    uint getHttpStatus() const { return m_httpStatus; }
    bool hasWriteFailed() const { return m_writeFailed; }
    // The file's last error code (the toolkit's), after which the file's error state is reset.
    int takeFileError();

signals:
    // Emitted by the factory's download-end sync, on a library thread.
    void downloadFinished();
    void writeError(int fileError);
    void dataReceived(Vorlyn::UrlRequestStats stats);

private:
    void parseHTTPHeaders(const char* headers);
    void writeData(const void* buffer, uint32_t length);
    void reportStatistics();
    int64_t elapsedMs() const;

    QFile m_file;
    QString m_key;
    uint32_t m_timeUpdateInterval;
    UrlRequestStats::Clock m_clock;
    UrlRequestStats::TimePoint m_statsTimerStart;
    bool m_writeFailed = false;
    uint32_t m_httpStatus = 0;
    UrlRequestStats m_stats;
};

}  // namespace Audio
}  // namespace Vorlyn
