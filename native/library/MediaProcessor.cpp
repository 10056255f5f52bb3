/*
 * Takes the track and playlist records of one scan, filters the tracks and sends everything on in
 * numbered batches. Both kinds of record end in addToBatch, which fills m_currentBatch on the scan
 * thread and passes a full one to queueSentObjectBatch. There the batch is registered in
 * m_outstanding, emitted, and the thread may block until acknowledgements catch up.
 * finishLocalMediaScanBatch, called from another thread, takes the batch out again and wakes the
 * waiter. finish has to follow the last record: it sends the remainder and sets m_finished,
 * without which no acknowledgement can report the end.
 */
#include "library/MediaProcessor.h"

#include <QFileInfo>
#include <QStringList>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "library/MediaScanTimestampDatabase.h"
#include "library/SendProcessMessageTask.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {

namespace {

const QString kMinimalFields[] = {QStringLiteral("objectType"), QStringLiteral("path"), QStringLiteral("md5"),
                                  QStringLiteral("extension")};

// The database calls in this file that take a key use this form of the path, so that an entry
// written for a file is found again.
QString nativePath(const QVariantMap& record) {
    return FileSystemUtility::NativePathKey(record.value(QStringLiteral("path")).toString());
}

// Works on its own copy, so the caller's request keeps its "source".
QVariantMap withoutSource(QVariantMap request) {
    request.remove(QStringLiteral("source"));
    return request;
}

}  // namespace

MediaProcessor::MediaProcessor(const QVariantMap& request, MediaScanTimestampDatabase* database,
                               const std::atomic<int>* abortRequests, CefThreadId sendThread)
    : m_request(withoutSource(request)), m_database(database), m_abortRequests(abortRequests), m_sendThread(sendThread) {
    // Without "batchSizes" the list stays empty and the default of 250 holds for the whole scan.
    if (request.contains(QStringLiteral("batchSizes")))
        m_batchSizes = request.value(QStringLiteral("batchSizes")).toList();
    setNextBatchSize();
    QString extensions;
    for (const QString& extension : request.value(QStringLiteral("extension")).toStringList())
        extensions += QLatin1Char('.') + extension + QStringLiteral("    ");
    VORLYN_LOG(Logging::Info, "MediaProcessor") << "MediaScan scanning for the following extensions: " << extensions;
}

// Takes the next size off the front of the list; once the list is empty the last size stays in
// force. With sizes 10 and 50 the first batch holds 10 records and each later full one 50. A size
// that is not a number becomes 0, and then each record goes out in a batch of its own.
void MediaProcessor::setNextBatchSize() {
    if (!m_batchSizes.isEmpty())
        m_batchSize = m_batchSizes.takeFirst().toInt();
    VORLYN_LOG(Logging::Info, "MediaProcessor") << "Current Batch Size: " << m_batchSize;
}

// Without a counter the scan counts as never aborted.
bool MediaProcessor::isAborted() const { return m_abortRequests && m_abortRequests->load() != 0; }

bool MediaProcessor::verifyMediaObject(const QVariantMap& record) {
    for (const QString& field : kMinimalFields) {
        // Only the presence of the key is checked here, so an empty path passes; the fingerprint
        // alone must also have a value.
        if (!record.contains(field)) {
            VORLYN_LOG(Logging::Trace, "MediaProcessor")
                << record.value(QStringLiteral("path")).toString() << " is missing minimal data: " << field;
            return false;
        }
    }
    // A file that could not be read has no fingerprint: it must not be taken in (nor stand for
    // every other unreadable file as their duplicate), so that the next scan tries it again.
    if (record.value(QStringLiteral("md5")).toString().isEmpty()) {
        VORLYN_LOG(Logging::Trace, "MediaProcessor")
            << record.value(QStringLiteral("path")).toString() << " is missing minimal data: md5";
        return false;
    }
    return true;
}

void MediaProcessor::reportDuplicate(const QString& path, const QString& firstPath, const QString& reason) {
    VORLYN_LOG(Logging::Trace, "MediaProcessor")
        << "Reporting " << reason << " duplicate song " << path << " is duplicate of " << firstPath;
    ++m_duplicateCount;
}

// Each hit raises m_duplicateCount, so asking twice about the same file counts two duplicates.
bool MediaProcessor::isDuplicateMD5(const QString& md5, const QString& path) {
    const auto first = m_fingerprints.constFind(md5);
    if (first == m_fingerprints.constEnd())
        return false;
    reportDuplicate(path, first.value(), QStringLiteral("MD5"));
    VORLYN_LOG(Logging::Trace, "MediaProcessor") << "DUPLICATE MD5: $" << md5 << "$";
    return true;
}

// The duplicate check comes before the insert, or a track would be found as a duplicate of itself.
// The abort check stands between them, so that an aborted scan neither remembers nor counts
// further tracks.
void MediaProcessor::processMediaObject(const QVariantMap& record) {
    if (!verifyMediaObject(record))
        return;
    const QString md5 = record.value(QStringLiteral("md5")).toString();
    const QString path = record.value(QStringLiteral("path")).toString();
    // Recorded as the scanners record the duplicates they find, or the next scan would take the
    // file for a new one and send it.
    if (isDuplicateMD5(md5, path)) {
        updateScanTimestamp(record);
        return;
    }
    if (isAborted())
        return;
    m_fingerprints.insert(md5, path);
    if (m_database) {
        const QString key = nativePath(record);
        MediaScanTimestampEntry entry = m_database->getEntry(key);
        // Only a missing fingerprint is filled in; the rest of the entry goes back as it was read.
        // The scan time has to wait for the page's acknowledgement, since a batch that never
        // arrives must not make the file look scanned.
        if (entry.md5.isEmpty()) {
            entry.md5 = md5;
            m_database->setEntry(key, entry);
        }
    }
    // One record per track of a scan, made only when kept.
    if (Logging::instance().admits(Logging::Trace))
        VORLYN_LOG(Logging::Trace, "MediaProcessor") << "Processed song object " << path;
    ++m_uniqueTrackCount;
    addToBatch(record, false);
}

// Playlists are neither checked for fields nor de-duplicated; they share the batches with the
// tracks, in the order of arrival.
void MediaProcessor::processPlaylistObject(const QVariantMap& record) {
    if (isAborted())
        return;
    VORLYN_LOG(Logging::Trace, "MediaProcessor")
        << "Processed playlist object " << record.value(QStringLiteral("name")).toString();
    ++m_playlistCount;
    addToBatch(record, false);
}

void MediaProcessor::addToBatch(const QVariantMap& record, bool last) {
    if (isAborted())
        return;
    m_currentBatch.append(record);
    // With a size of 3 the third record makes 3 < 3 false and the batch goes out. The last record
    // sends the batch at any size, and since that record is already in it, the last batch is never
    // empty.
    if (m_currentBatch.size() < m_batchSize && !last)
        return;
    queueSentObjectBatch(m_currentBatch, last);
    // m_outstanding holds its own copy of the list, so clearing this one leaves the registered
    // batch whole.
    m_currentBatch.clear();
    setNextBatchSize();
}

void MediaProcessor::queueSentObjectBatch(const QVariantList& batch, bool last) {
    if (batch.isEmpty() || isAborted())
        return;
    uint id;
    {
        MutexLock lock(m_lock);
        id = m_nextBatchId++;
        // Registered before it is sent, so that its acknowledgement always finds it.
        m_outstanding.insert(id, batch);
    }
    // Emitted with the lock released, so that a directly connected receiver may acknowledge the
    // batch from within the signal.
    emit signalSendMediaProcessorResponse(batch, last, id);
    MutexLock lock(m_lock);
    // The fourth unacknowledged batch (4 > 3) makes the scan thread wait until one is
    // acknowledged. The loop tests both conditions again after each wake-up, because a wake-up
    // alone proves neither.
    while (m_outstanding.size() > MaxPendingBatches && !isAborted()) {
        VORLYN_LOG(Logging::Info, "MediaProcessor") << "MaxPendingBatches reached Waiting: " << m_outstanding.size();
        m_lock.wait(m_batchAcknowledged);
    }
}

bool MediaProcessor::finishLocalMediaScanBatch(uint id) {
    VORLYN_LOG(Logging::Info, "MediaProcessor") << "Writing scan timestamps for batch: " << id;
    int left;
    bool finished;
    {
        MutexLock lock(m_lock);
        // An unknown or repeated id yields an empty list and leaves the count as it is. A repeated
        // acknowledgement after the end can therefore return true again, and the caller has to
        // cope with that.
        const QVariantList batch = m_outstanding.take(id);
        left = m_outstanding.size();
        finished = m_finished;
        // Written before the lock is released, so that whoever then finds the queue empty also
        // finds the timestamps stored.
        if (m_database)
            m_database->updateEntries(batch);
    }
    m_batchAcknowledged.notify_all();
    VORLYN_LOG(Logging::Info, "MediaProcessor")
        << "Number of Queued batches left: " << left << ".  Finished flag: " << (finished ? "true" : "false");
    return left == 0 && finished;
}

// The abort count must be raised before this call; otherwise the woken waiter finds no abort and
// goes back to waiting.
void MediaProcessor::abortRequested() {
    // Taken so that a waiter between its abort check and its wait cannot miss the wake-up.
    { MutexLock lock(m_lock); }
    m_batchAcknowledged.notify_all();
}

int MediaProcessor::outstandingBatchCount() {
    MutexLock lock(m_lock);
    return m_outstanding.size();
}

void MediaProcessor::updateScanTimestamp(const QVariantMap& record) {
    if (isAborted() || !m_database)
        return;
    // A record without "lastScanTime" is stored with time 0.
    m_database->setEntry(nativePath(record),
                         MediaScanTimestampEntry{record.value(QStringLiteral("md5")).toString(),
                                                 record.value(QStringLiteral("lastScanTime")).toLongLong()});
}

// The suffix is set before any refusal, so the caller gets it either way: "Song.MP3" gives "mp3",
// "a.tar.gz" gives "gz", and "README" gives an empty one. Names that start with a dot are refused.
// Without an "extension" list every other name passes; with one, its entries must be lower case to
// match.
bool MediaProcessor::isSupportedFile(const QString& path, QString& extension) const {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    if (!m_request.contains(QStringLiteral("extension")))
        return true;
    return m_request.value(QStringLiteral("extension")).toStringList().contains(extension);
}

void MediaProcessor::finish(bool& outstanding) {
    const QVariantMap report{{QStringLiteral("objectType"), QStringLiteral("report")},
                             {QStringLiteral("duplicateCount"), qint64(m_duplicateCount)},
                             {QStringLiteral("uniqueSongCount"), qint64(m_uniqueTrackCount)},
                             {QStringLiteral("playlistCount"), qint64(m_playlistCount)}};
    VORLYN_LOG(Logging::Info, "MediaProcessor")
        << "Finished processing: " << m_duplicateCount << " duplicates found, " << m_uniqueTrackCount
        << " unique items found, " << m_playlistCount << " playlists found";
    // May block like any other batch, so acknowledgements can arrive while m_finished is still
    // false.
    addToBatch(report, true);
    {
        MutexLock lock(m_lock);
        // Only once the last batch is registered: an acknowledgement that empties the queue before
        // then must not end the scan, or the last batch's acknowledgement would find it ended and
        // its tracks would never be recorded. The caller finishes the scan when nothing is left.
        m_finished = true;
        // Ids start at 0, so the next id equals the number of batches sent: after ids 0, 1 and 2
        // it is 3.
        VORLYN_LOG(Logging::Info, "MediaProcessor")
            .setEventName(QStringLiteral("totalNumberOfMediaScanBatches"))
            .addMetadata(QStringLiteral("count"), m_nextBatchId);
        // Read under the same lock that sets m_finished. Either the queue is already empty here,
        // or the acknowledgement that empties it later sees the flag.
        outstanding = !m_outstanding.isEmpty();
        if (outstanding)
            VORLYN_LOG(Logging::Info, "MediaProcessor")
                .setEventName(QStringLiteral("outstandingMediaScanBatchesPostLocalScan"))
                .addMetadata(QStringLiteral("count"), m_outstanding.size());
    }
    // Posted whether or not batches are still outstanding.
    CefPostTask(m_sendThread, new SendProcessMessageTask(CefProcessMessage::Create("LocalArtComplete_Cache"), PID_BROWSER));
}

}  // namespace Vorlyn
