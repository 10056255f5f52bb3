/*
 * Drives one scan across two threads. slotBeginScanLocalMedia sets up the database and the
 * processor, publishes the processor and calls scan, which runs the sources one after another
 * through runScanner; the scanners share that one processor. The end comes by one of two ways:
 * scan finds nothing outstanding, or slotMediaScanBatchFinished receives the last acknowledgement.
 * Both call finishScan, where m_finished lets only the first through. A scan that sees an abort
 * returns without calling it, and ending the thread is then left to the handler.
 */
#include "library/MediaScanCoordinator.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "library/FSMediaScanner.h"
#include "library/ITunesMediaScanner.h"
#include "library/MediaProcessor.h"
#include "library/MediaScanHandler.h"
#include "library/MediaScanTimestampDatabase.h"
#include "library/WmpMediaScanner.h"

namespace Vorlyn {

namespace {

// The comparison is exact, so a source such as "itunes" matches neither name and is treated as a
// folder path.
const char* const kITunesSource = "iTunes";
const char* const kWmpSource = "Windows Media Player";

}  // namespace

MediaScanCoordinator::MediaScanCoordinator(const QVariantMap& request, Api::MediaScanHandler* handler, ScanClock clock)
    : m_request(request), m_handler(handler), m_clock(std::move(clock)) {
    // Direct, so that the slot runs on the thread that emits. A queued call would go to the scan
    // thread, which is busy in slotBeginScanLocalMedia and may itself be waiting for this very
    // acknowledgement, so the wait would not end.
    connect(m_handler, &Api::MediaScanHandler::signalMediaScanBatchFinished, this,
            &MediaScanCoordinator::slotMediaScanBatchFinished, Qt::DirectConnection);
    // finishScan can run on either thread; queued, the handler's slot runs on the handler's own
    // thread in both cases.
    connect(this, &MediaScanCoordinator::signalMediaScanComplete, m_handler,
            &Api::MediaScanHandler::slotMediaScanCoordinatorComplete, Qt::QueuedConnection);
}

MediaScanCoordinator::~MediaScanCoordinator() {
    if (m_processor)
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
            .setEventName(QStringLiteral("numberOfOutstadingMediaScanBatches"))
            .addMetadata(QStringLiteral("count"), m_processor->outstandingBatchCount());
    // Taken down in the reverse order of use: first the published pointer, then the processor, and
    // last the database, to which the processor holds a plain pointer.
    m_publishedProcessor = nullptr;
    m_processor.reset();
    m_timestampDatabase.reset();
}

// Before the processor is published nothing can be waiting. An abort that early is not lost,
// because scan reads the handler's count before each source.
void MediaScanCoordinator::abortRequested() {
    if (MediaProcessor* processor = m_publishedProcessor.load())
        processor->abortRequested();
}

// The order matters: the database must exist before the processor that points to it, and the
// sources must be taken out of the request before scan goes through them.
void MediaScanCoordinator::slotBeginScanLocalMedia() {
    m_scanStartMs = m_clock.monotonicMs();
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator") << "Beginning local media scan : " << ScanClock::timeText(m_clock.timeOfDay());
    const QString nameSpace = m_request.value(QStringLiteral("nameSpace")).toString();
    if (nameSpace.isEmpty())
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator").setEventName(QStringLiteral("noMediaScanNamespace"));
    m_timestampDatabase = std::make_unique<MediaScanTimestampDatabase>(nameSpace);
    if (m_request.value(QStringLiteral("performFullScan")).toBool()) {
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator") << "Performing a Full Local Media Scan";
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator").setEventName(QStringLiteral("performingFullLocalMediaScan"));
        m_timestampDatabase->clear();
    }
    // A single text is a list of one source.
    m_sources = m_request.take(QStringLiteral("source")).toStringList();
    m_processor = std::make_unique<MediaProcessor>(m_request, m_timestampDatabase.get(), m_handler->abortRequestCount());
    // Connected before the first scanner runs, or early batches would reach nobody. Queued,
    // because batches are emitted on the scan thread and the handler lives on another.
    connect(m_processor.get(), &MediaProcessor::signalSendMediaProcessorResponse, m_handler,
            &Api::MediaScanHandler::slotSendScanLocalMediaResponse, Qt::QueuedConnection);
    // Published only after the processor is built and connected; from here on the other thread may
    // call into it.
    m_publishedProcessor = m_processor.get();
    for (const QString& source : m_sources)
        VORLYN_LOG(Logging::Debug, "MediaScanCoordinator") << "Scan Source ==> " << source;
    scan();
}

void MediaScanCoordinator::scan() {
    for (const QString& source : m_sources) {
        if (m_handler->isAborting())
            break;
        if (source == QLatin1String(kITunesSource))
            scanITunes();
        else if (source == QLatin1String(kWmpSource))
            scanWMP();
        else
            scanFolder(source);
    }
    // Catches an abort during the last source, which the check inside the loop no longer sees.
    // Without it finish would still run for an aborted scan.
    if (m_handler->isAborting())
        return;
    bool outstanding = false;
    m_processor->finish(outstanding);
    // Includes the time spent waiting for acknowledgements during the scan and in finish, but not
    // the wait for batches still outstanding now.
    const int64_t duration = m_clock.monotonicMs() - m_scanStartMs;
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
        .setEventName(QStringLiteral("localMediaScanDuration"))
        .addMetadata(QStringLiteral("msec"), qint64(duration));
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
        .setEventName(QStringLiteral("localMediaScanItemsProcessed"))
        .addMetadata(QStringLiteral("count"), m_processor->uniqueTrackCount());
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
        .setEventName(QStringLiteral("localMediaScanPlaylistProcessed"))
        .addMetadata(QStringLiteral("count"), m_processor->playlistCount());
    VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
        .setEventName(QStringLiteral("localMediaScanDuplicatesProcessed"))
        .addMetadata(QStringLiteral("count"), m_processor->duplicateCount());
    // Otherwise the acknowledgement that empties the queue calls finishScan.
    if (!outstanding) {
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator")
            << "No queued batches from media scan, so fully finishing scan now.";
        finishScan();
    }
}

// `make` is called inside the try block, so a failing constructor and a failing scan are caught
// and logged alike, and the next source still runs. When an exception skips the disconnect below,
// destroying the scanner breaks the connection instead.
template <class Make>
void MediaScanCoordinator::runScanner(const char* event, Make make) {
    try {
        std::unique_ptr<MediaScanner> scanner = make();
        connect(scanner.get(), &MediaScanner::signalSendMediaScannerErrorResponse, m_handler,
                &Api::MediaScanHandler::slotSendScanLocalMediaErrorResponse, Qt::QueuedConnection);
        // Making the scanner can take time, so an abort in the meantime is checked before the scan
        // starts.
        if (!m_handler->isAborting()) {
            scanner->scanMediaLibrary();
            scanner->logStatistics();
        }
        disconnect(scanner.get(), nullptr, m_handler, nullptr);
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "MediaScanCoordinator").setEventName(QLatin1String(event))
            << QString::fromLocal8Bit(e.what());
    }
}

void MediaScanCoordinator::scanFolder(const QString& folder) {
    runScanner("fsMediaScannerCreateException", [&] {
        return std::make_unique<FSMediaScanner>(*m_processor, m_parserManager, *m_timestampDatabase, folder, m_clock);
    });
}

void MediaScanCoordinator::scanITunes() {
    // An unknown folder resolves to the current folder, where no library file is expected.
    const QString folder = QFileInfo(m_iTunesLibraryFolder).absoluteFilePath();
    runScanner("itunesMediaScannerCreateException", [&] {
        return std::make_unique<ITunesMediaScanner>(*m_processor, m_parserManager, *m_timestampDatabase, folder, m_clock);
    });
}

void MediaScanCoordinator::scanWMP() {
    // The folders the request's other sources scan, so that the player's library does not send
    // their tracks again.
    QStringList covered;
    // Looks at the whole list, not just the sources already scanned: with "Windows Media Player"
    // before "D:/Music", that folder still counts as covered. A folder that does not exist is left
    // out, since no other source will deliver its tracks.
    for (const QString& source : m_sources) {
        if (QFileInfo(source).isDir())
            covered.append(FileSystemUtility::NativePathKey(source));
        else if (source == QLatin1String(kITunesSource) && !m_iTunesLibraryFolder.isEmpty() &&
                 QFileInfo(m_iTunesLibraryFolder).isDir())
            covered.append(FileSystemUtility::NativePathKey(QFileInfo(m_iTunesLibraryFolder).absoluteFilePath()));
    }
    runScanner("wmpMediaScannerCreateException", [&] {
        return std::make_unique<WmpMediaScanner>(*m_processor, m_parserManager, *m_timestampDatabase, covered, m_clock);
    });
}

void MediaScanCoordinator::slotMediaScanBatchFinished(uint batchId) {
    // Loaded once into a local, so that the check and the call below use the same pointer.
    MediaProcessor* processor = m_publishedProcessor.load();
    if (!processor) {
        VORLYN_LOG(Logging::Warning, "MediaScanCoordinator")
                .setEventName(QStringLiteral("mediaScanBatchProcessedBeforeScan"))
                .addMetadata(QStringLiteral("batchId"), batchId)
            << "Ignoring an acknowledgement that came before the scan began";
        return;
    }
    if (processor->finishLocalMediaScanBatch(batchId)) {
        VORLYN_LOG(Logging::Info, "MediaScanCoordinator") << "Last media scan batch processed, calling finish scan";
        finishScan();
    }
}

void MediaScanCoordinator::finishScan() {
    // The last acknowledgement (renderer thread) and the end of the scan (scan thread) may both
    // find nothing outstanding; the scan finishes once.
    if (m_finished.exchange(true))
        return;
    // The pointer is set here, since both callers work through the processor first. Nothing is
    // lost by disconnecting, as every batch has been acknowledged by now.
    disconnect(m_publishedProcessor.load(), &MediaProcessor::signalSendMediaProcessorResponse, m_handler,
               &Api::MediaScanHandler::slotSendScanLocalMediaResponse);
    // Repeated or late acknowledgements no longer reach this object. When called from
    // slotMediaScanBatchFinished this cuts the connection being delivered, which Qt allows.
    disconnect(m_handler, &Api::MediaScanHandler::signalMediaScanBatchFinished, this,
               &MediaScanCoordinator::slotMediaScanBatchFinished);
    emit signalMediaScanComplete();
}

}  // namespace Vorlyn
