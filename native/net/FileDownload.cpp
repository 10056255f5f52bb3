/*
 * Downloads a URL into a temporary file and then puts a copy of it at the final path. start()
 * launches the request, whose handler reports back by signals; once the body is complete,
 * processDownloadedFile runs on a pool thread and downloadComplete reports its result or runs it
 * again. Cancelling, timing out and failing compete with that path, so m_inProgress, m_finishing,
 * m_cancelled and m_timedOut record how far things went, and the worker handlers pass nothing on
 * once the end is reported. The temporary file stays until the destructor, which lets the
 * finishing step be repeated.
 */
#include "net/FileDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "net/HTTPClient.h"

namespace Vorlyn {

namespace {

const QString kStatus = QStringLiteral("STATUS");

QVariantMap statusOnly(const QString& status) { return QVariantMap{{kStatus, status}}; }

// The bits the process's file-creation mask takes away, as the toolkit names them. Read from the
// kernel's view of the process: asking umask() itself would change it for every thread a moment.
QFile::Permissions maskedPermissions() {
    unsigned mask = 022;  // the usual mask, when the kernel does not say
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // Files under /proc report a size of zero, so the loop runs until a read comes back empty
        // instead of asking for the end; a blank line still holds its newline and does not stop
        // it.
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // For "Umask:" followed by a tab and "0022", the text after the six-character name
                // is trimmed to "0022" and read as octal, giving 022; text that is not octal
                // leaves the default.
                const unsigned read = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = read;
                break;
            }
        }
    }
    QFile::Permissions masked;
    // Only read and write bits are listed, since the caller strips the execute bits itself. A mask
    // of 022 matches the rows 0020 and 0002, so writing by group and others is taken away.
    const struct {
        unsigned bit;
        QFile::Permissions permissions;
    } bits[] = {
        {0400, QFile::ReadOwner | QFile::ReadUser}, {0200, QFile::WriteOwner | QFile::WriteUser},
        {0040, QFile::ReadGroup}, {0020, QFile::WriteGroup}, {0004, QFile::ReadOther}, {0002, QFile::WriteOther},
    };
    for (const auto& b : bits) {
        if (mask & b.bit)
            masked |= b.permissions;
    }
    return masked;
}

// The folder's read and write bits, never its execute bits (a download is data, not a program),
// and never more than the file-creation mask lets a new file have: a download into a folder that
// everyone may write must not become a file that everyone may change.
void takeFolderPermissions(const QString& finalPath) {
    const QFileInfoList entries = QFileInfo(finalPath).absoluteDir().entryInfoList();
    if (entries.isEmpty())
        return;
    const QFile::Permissions executable = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    // Permissions of 0777 lose their execute bits to become 0666, and a mask of 022 then leaves
    // 0644.
    QFile::setPermissions(finalPath, entries.first().permissions() & ~executable & ~maskedPermissions());
}

}  // namespace

FileDownload::FileDownload(uint handle, const QString& url, const QString& finalPath, const QString& parentDir,
                           Api::HTTPClient* client)
    : FileTransfer(handle, client),
      m_finalPath(finalPath),
      m_parentDir(parentDir.isEmpty() ? QFileInfo(finalPath).absolutePath() : parentDir),
      m_url(url) {}

FileDownload::~FileDownload() {
    // The finishing step reads this object's fields.
    m_watcher.waitForFinished();
    // A request still running would go on writing into a file nobody will read.
    if (m_urlRequest && m_urlRequest->GetRequestStatus() == UR_IO_PENDING)
        m_urlRequest->Cancel();
    // The saved file is a copy, so the temporary one is removed whatever the outcome; its path has
    // to be asked for before the client is released.
    if (m_requestClient)
        QFile::remove(m_requestClient->tempFilePath());
    m_request = nullptr;
    m_urlRequest = nullptr;
    m_requestClient = nullptr;
}

void FileDownload::start() {
    if (!m_client || !m_client->isDownloadUrlAllowed(m_url)) {
        VORLYN_LOG(Logging::Error, "FileDownload").setEventName(QStringLiteral("downloadBlockedBadURL")) << handleText(m_handle);
        VORLYN_LOG(Logging::Info, "FileDownload") << "Block download from URL: " << m_url << "to path:" << m_finalPath;
        reportFailure(NetworkError::Network, QStringLiteral("DownloadURLBlocked"));
        return;
    }
    try {
        m_requestClient = new FileDownloadCefHandler(QDir(QFileInfo(m_finalPath).path()));
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "FileDownload")
                .setEventName(QStringLiteral("caughtExceptionCreatingFileDownloadCefHandler"))
            << "Exeption: " << e.what() << ", Handle: " << m_handle;
    }
    if (!m_requestClient) {
        VORLYN_LOG(Logging::Error, "FileDownload").setEventName(QStringLiteral("unableToCreateFileDownloadCefHandler"))
            << handleText(m_handle);
        reportFailure(NetworkError::File, QStringLiteral("CreateDownloadHandlerError"));
        return;
    }
    VORLYN_LOG(Logging::Info, "FileDownload") << "TempFile: " << m_requestClient->tempFilePath() << " is for transfer "
                                              << m_handle << " and file at final path " << m_finalPath;
    // Connected before the request exists, so no early signal is lost.
    connectCefUrlRequestClientSignals();
    m_request = CefRequest::Create();
    m_request->SetURL(m_url.toStdString());
    m_request->SetMethod("GET");
    m_request->SetFlags(UR_FLAG_SKIP_CACHE);
    m_urlRequest = CefURLRequest::Create(m_request, m_requestClient.get());
    m_firstDataTimer.start();
    m_progressTimer.start();
    // Until this is set, cancel() and killStaleTransfer() do nothing, as after a download refused
    // above.
    m_inProgress = true;
}

void FileDownload::connectCefUrlRequestClientSignals() {
    FileDownloadCefHandler* handler = m_requestClient.get();
    // Success, failure and progress are queued and run later from this object's event loop, while
    // cancelled has the default connection and runs inside the emit when both sides share a
    // thread. It can therefore overtake queued signals, which the reported() tests then drop.
    const bool connected =
        connect(handler, &FileDownloadCefHandler::success, this, &FileDownload::workerSuccess, Qt::QueuedConnection) &&
        connect(handler, &FileDownloadCefHandler::failure, this, &FileDownload::workerFailure, Qt::QueuedConnection) &&
        connect(handler, &FileDownloadCefHandler::progress, this, &FileDownload::workerProgress, Qt::QueuedConnection) &&
        connect(handler, &FileDownloadCefHandler::cancelled, this, &FileDownload::workerCancelled) &&
        connect(&m_watcher, &QFutureWatcher<QVariantMap>::finished, this, &FileDownload::downloadComplete);
    if (!connected)
        VORLYN_LOG(Logging::Warning, "FileDownload").setEventName(QStringLiteral("connectDownloadSignalsFailed"));
}

// Also lets go of the watcher, so a finishing step that ends later no longer reaches
// downloadComplete. Calls already queued may still arrive after this, which the reported() tests
// catch.
void FileDownload::disconnectCefUrlRequestClientSignals() {
    FileDownloadCefHandler* handler = m_requestClient.get();
    const bool disconnected =
        disconnect(handler, &FileDownloadCefHandler::success, this, &FileDownload::workerSuccess) &&
        disconnect(handler, &FileDownloadCefHandler::failure, this, &FileDownload::workerFailure) &&
        disconnect(handler, &FileDownloadCefHandler::progress, this, &FileDownload::workerProgress) &&
        disconnect(handler, &FileDownloadCefHandler::cancelled, this, &FileDownload::workerCancelled) &&
        disconnect(&m_watcher, &QFutureWatcher<QVariantMap>::finished, this, &FileDownload::downloadComplete);
    if (!disconnected)
        VORLYN_LOG(Logging::Warning, "FileDownload").setEventName(QStringLiteral("disconnectDownloadSignalsFailed"));
}

bool FileDownload::reported() const { return m_failed || m_succeeded; }

void FileDownload::workerProgress(qint64 bytesTransferred, qint64 totalRequestBytes) {
    if (m_firstDataTimer.isValid()) {
        VORLYN_LOG(Logging::Info, "FileDownload")
                .setEventName(QStringLiteral("msecToRecieveDownloadData"))
                .addMetadata(QStringLiteral("msec"), m_firstDataTimer.elapsed())
            << handleText(m_handle);
        m_firstDataTimer.invalidate();
    }
    // The request client's progress is queued behind its failure: once the end is reported, a
    // progress passed on would be the last word the page has of the download.
    if (m_progressTimer.elapsed() < kProgressIntervalMs || !m_inProgress || reported())
        return;
    emit progress(m_handle, bytesTransferred, totalRequestBytes);
    // Restarted only when a progress went out, so dropped ones do not push the next one back.
    m_progressTimer.restart();
}

void FileDownload::workerSuccess() {
    if (reported() || m_finishing)
        return;
    // Set before the signal goes out, so a second success is ignored and, from here on, cancel()
    // leaves the request alone and killStaleTransfer() returns at once. If a directly connected
    // slot calls cancel() during the emit, the test of m_inProgress below sees it.
    m_finishing = true;
    emit dataTransferComplete(m_handle);
    if (!m_inProgress) {
        // Cancelled or killed after the body was complete: the request is over and no cancellation
        // follows, so the transfer reports here.
        reportCancellation();
        return;
    }
    startFinishing();
}

void FileDownload::startFinishing() {
    // The paths are taken on this thread and captured by value, so the pool thread never touches
    // the request client.
    const QString tempPath = m_requestClient->tempFilePath();
    const QString finalPath = m_finalPath;
    m_watcher.setFuture(QtConcurrent::run([this, tempPath, finalPath] { return processDownloadedFile(tempPath, finalPath); }));
}

void FileDownload::workerFailure(NetworkError::ErrorType type, QString error) {
    if (reported())
        return;
    // Disconnected before the Cancel below, so that the cancellation it causes is not taken for a
    // second end.
    disconnectCefUrlRequestClientSignals();
    reportFailure(type, error);
    // A body the file could not take: the rest of it has nowhere to go.
    if (m_urlRequest && m_urlRequest->GetRequestStatus() == UR_IO_PENDING)
        m_urlRequest->Cancel();
}

void FileDownload::workerCancelled() {
    if (reported())
        return;
    disconnectCefUrlRequestClientSignals();
    reportCancellation();
}

void FileDownload::reportCancellation() {
    // At most one of the two flags is set: cancel() and killStaleTransfer() each clear
    // m_inProgress and return when it is already clear, so the first one wins. With neither set,
    // the cancellation came from elsewhere.
    if (m_timedOut)
        reportFailure(NetworkError::Network, QStringLiteral("ConnectionTimeout"));
    else if (m_cancelled)
        reportFailure(NetworkError::File, QStringLiteral("UserCancelled"));
    else
        reportFailure(NetworkError::Network, QStringLiteral("OperationCancelledError"));
}

void FileDownload::cancel() {
    if (m_failed || !m_inProgress)
        return;
    VORLYN_LOG(Logging::Info, "FileDownload").setEventName(QStringLiteral("downloadCancelled")) << handleText(m_handle);
    // Set before Cancel, because the cancelled signal may reach reportCancellation inside that
    // call, and the error is picked there from the flags.
    m_cancelled = true;
    m_inProgress = false;
    if (!m_finishing && m_urlRequest)
        m_urlRequest->Cancel();
}

void FileDownload::killStaleTransfer() {
    // A complete body no longer waits on the network, so the finishing step is never counted as
    // stale.
    if (m_finishing || !m_inProgress)
        return;
    m_inProgress = false;
    m_timedOut = true;
    VORLYN_LOG(Logging::Error, "FileDownload").setEventName(QStringLiteral("downloadTimedOut")) << handleText(m_handle);
    if (m_urlRequest)
        m_urlRequest->Cancel();
}

QVariantMap FileDownload::processDownloadedFile(const QString& tempPath, const QString& finalPath) const {
    const QFileInfo temp(tempPath);
    // An empty file counts as a failed write, so a zero-byte body never succeeds. downloadComplete
    // does not repeat the step for this status, as the same temporary file would only fail again.
    if (!temp.exists() || temp.size() == 0)
        return statusOnly(QStringLiteral("DownloadWriteFailed"));
    const QString target = QFileInfo(finalPath).absoluteFilePath();
    // The full size is asked for even when overwriting, since the old file stays on disk until the
    // rename.
    if (!FileSystemUtility::HasEnoughDiskSpace(m_parentDir, uint64_t(temp.size()))) {
        VORLYN_LOG(Logging::Error, "FileDownload").setEventName(QStringLiteral("NotEnoughSpaceForDownload")) << handleText(m_handle);
        VORLYN_LOG(Logging::Info, "FileDownload") << "Could not find disk space at: " << target;
        return statusOnly(QStringLiteral("NotEnoughSpaceForDownload"));
    }
    // The copy goes beside the final file first, so an existing file is replaced only by a whole one.
    const QString copy = FileSystemUtility::UniqueFileName(QFileInfo(target).absolutePath(), QStringLiteral("tmp"));
    if (copy.isEmpty() || !QFile::copy(temp.absoluteFilePath(), copy)) {
        if (!copy.isEmpty())
            QFile::remove(copy);
        VORLYN_LOG(Logging::Error, "FileDownload").setEventName(QStringLiteral("CopyFileFailed")) << handleText(m_handle);
        VORLYN_LOG(Logging::Debug, "FileDownload") << "Could not copy file from: " << temp.absoluteFilePath() << " to: " << target;
        return statusOnly(QStringLiteral("CopyFileFailed"));
    }
    const QFileInfo existing(target);
    // exists() follows links and is false for a dangling one, so links are asked about separately;
    // the rename replaces the link itself, not the file it points to.
    const bool overwriting = existing.exists() || existing.isSymLink();
    if (overwriting) {
        VORLYN_LOG(Logging::Info, "FileDownload").setEventName(QStringLiteral("downloadOverwrite")) << handleText(m_handle);
        VORLYN_LOG(Logging::Debug, "FileDownload") << "Download is overwriting file at: " << target;
    }
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) != 0) {
        // Taken before QFile::remove, which may overwrite errno.
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(copy);
        // Nothing was deleted beforehand, so a file that was there is still whole; the status only
        // tells a failed replacement from a failed first placing.
        if (overwriting) {
            VORLYN_LOG(Logging::Error, "FileDownload").setEventName(QStringLiteral("RemoveExistingFileFailed"))
                << handleText(m_handle);
            VORLYN_LOG(Logging::Debug, "FileDownload") << "Could not remove file at: " << target << " with Error String: "
                                                       << error << " and Permissions: " << int(existing.permissions());
            return statusOnly(QStringLiteral("RemoveExistingFileFailed"));
        }
        VORLYN_LOG(Logging::Error, "FileDownload").setEventName(QStringLiteral("CopyFileFailed")) << handleText(m_handle);
        VORLYN_LOG(Logging::Debug, "FileDownload") << "Could not copy file from: " << temp.absoluteFilePath() << " to: " << target;
        return statusOnly(QStringLiteral("CopyFileFailed"));
    }
    VORLYN_LOG(Logging::Debug, "FileDownload") << "Downloaded file saved for transfer " << m_handle << "\nfinalFilePath" << target;
    takeFolderPermissions(target);
    // The hash is taken from the file at its final path, after the rename, so it describes what
    // was saved.
    return QVariantMap{{kStatus, QStringLiteral("Success")},
                       {QStringLiteral("savedFile"), target},
                       {QStringLiteral("md5"), FileSystemUtility::GetFileHash(target)}};
}

void FileDownload::downloadComplete() {
    const QVariantMap result = m_watcher.result();
    const QString status = result.value(kStatus).toString();
    if (status == QLatin1String("Success")) {
        VORLYN_LOG(Logging::Info, "FileDownload").setEventName(QStringLiteral("downloadCompletedSuccessfully"))
            << handleText(m_handle);
        m_succeeded = true;
        emit success(m_handle, result);
        return;
    }
    if (status == QLatin1String("DownloadWriteFailed")) {
        reportFailure(NetworkError::File, status);
        return;
    }
    // Counts the failed runs before this one: with a limit of 3, the values 0, 1 and 2 lead to a
    // repeat and 3 to the report, so the step runs four times at most. A repeat starts at once and
    // copies the same temporary file again.
    const uint runs = m_finishingRuns++;
    if (runs >= kFinishingRetries) {
        reportFailure(NetworkError::File, status.isEmpty() ? QStringLiteral("Unknown") : status);
        return;
    }
    VORLYN_LOG(Logging::Warning, "FileDownload")
            .setEventName(QStringLiteral("downloadCompleteRetry"))
            .addMetadata(QStringLiteral("status"), status)
        << " Retry #" << (runs + 1) << " of " << kFinishingRetries << " for" << handleText(m_handle);
    startFinishing();
}

}  // namespace Vorlyn
