#pragma once
// Takes every record the scanners of one scan produce (tracks and playlists), drops tracks that
// lack a minimal field or whose content fingerprint was seen before in this scan, and hands the
// records to the page in batches of the page's sizes. Back-pressure: while more than three sent
// batches wait for the page's acknowledgement the scan thread waits, unless an abort is pending.
// An acknowledged batch's scan timestamps go into the scan timestamp database, so that the next
// scan skips unchanged files. The last batch ends with the report record ("objectType" "report",
// "duplicateCount", "uniqueSongCount", "playlistCount").
// A track whose fingerprint is empty (its file could not be read) is refused, so that nothing of
// it is recorded and the next scan tries it again.
// Records: component "MediaProcessor".
// Thread: the record operations and finish run on the scan thread; finishLocalMediaScanBatch
// and abortRequested on any other (the renderer's). The outstanding batches are under the
// processor's lock, which is always taken before the database's.

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>

#include "Util/src/Mutex.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {

class MediaScanTimestampDatabase;

class MediaProcessor : public QObject {
    Q_OBJECT
public:
    // The scan thread waits while more than this many sent batches are unacknowledged.
    static constexpr int MaxPendingBatches = 3;

    // `request` is the page's scan request ("batchSizes", "extension"); `database` (may be null)
    // and `abortRequests` (an abort is pending while not 0) belong to the caller and outlive this.
    // The image cache's message leaves from the engine thread `sendThread`.
    MediaProcessor(const QVariantMap& request, MediaScanTimestampDatabase* database,
                   const std::atomic<int>* abortRequests, CefThreadId sendThread = TID_RENDERER);

    // Checks, de-duplicates and queues a track record.
    void processMediaObject(const QVariantMap& record);
    void processPlaylistObject(const QVariantMap& record);
    // True, reported as a duplicate of the first record, when a track of this fingerprint was
    // queued before in this scan; the fingerprint is not remembered here.
    bool isDuplicateMD5(const QString& md5, const QString& path);
    // Records a file's time and fingerprint at once, for a record that is not sent.
    void updateScanTimestamp(const QVariantMap& record);
    // Whether the file name is one the request scans; `extension` gets its lower-case suffix.
    bool isSupportedFile(const QString& path, QString& extension) const;
    bool isAborted() const;

    // Sends what is left with the report as the last batch; `outstanding` tells whether batches
    // still wait for the page. Tells the image cache the scan's art is complete.
    void finish(bool& outstanding);
    // The page acknowledged batch `id`: its timestamps are written; true once nothing is
    // outstanding after finish.
    bool finishLocalMediaScanBatch(uint id);
    // Ends a back-pressure wait once an abort is pending.
    void abortRequested();

    int uniqueTrackCount() const { return m_uniqueTrackCount; }
    int playlistCount() const { return m_playlistCount; }
    int duplicateCount() const { return m_duplicateCount; }
    int outstandingBatchCount();

signals:
    // One batch for the page; `finish` only for the last, which ends with the report.
    void signalSendMediaProcessorResponse(const QVariantList& resultArray, bool finish, uint id);

private:
    static bool verifyMediaObject(const QVariantMap& record);
    void addToBatch(const QVariantMap& record, bool last);
    void queueSentObjectBatch(const QVariantList& batch, bool last);
    void setNextBatchSize();
    void reportDuplicate(const QString& path, const QString& firstPath, const QString& reason);

    int m_batchSize = 250;
    QVariantList m_batchSizes;
    const QVariantMap m_request;
    QVariantList m_currentBatch;
    QHash<QString, QString> m_fingerprints;  // "md5" -> "path" of every queued track
    MediaScanTimestampDatabase* const m_database;
    const std::atomic<int>* const m_abortRequests;
    const CefThreadId m_sendThread;
    int m_uniqueTrackCount = 0;
    int m_playlistCount = 0;
    int m_duplicateCount = 0;

    Mutex m_lock;
    bool m_finished GUARDED_BY(m_lock) = false;
    uint m_nextBatchId GUARDED_BY(m_lock) = 0;
    QHash<uint, QVariantList> m_outstanding GUARDED_BY(m_lock);
    std::condition_variable m_batchAcknowledged;
};

}  // namespace Vorlyn
