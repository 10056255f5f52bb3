/*
 * Writes a response body to a temporary file as it arrives and turns the engine's callbacks into
 * signals for the owner. The constructor gets the file open or throws, so a finished object can
 * take data at once. OnDownloadData then fills the file, and OnRequestComplete closes it before
 * telling how the request ended. m_writeFailed links the data and progress callbacks: after one
 * failed write both ignore what still arrives.
 */
#include "net/FileDownloadCefHandler.h"

#include <cerrno>

#include "Util/src/DiskFull.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "Util/src/NetErrorNames.h"

namespace Vorlyn {

namespace {

// "Not Found" and 404 give "NotFound_404".
QString httpErrorId(CefRefPtr<CefResponse> response) {
    QString text = QString::fromStdString(response->GetStatusText().ToString());
    text.remove(QLatin1Char(' '));
    // An empty status text leaves just the number part, such as "_404".
    return text + QLatin1Char('_') + QString::number(response->GetStatus());
}

}  // namespace

const char* FileDownloadCefHandler::CreateException::what() const noexcept {
    return "Exception occurred creating FileDownloadCefHandler";
}

FileDownloadCefHandler::FileDownloadCefHandler(const QDir& folder) : m_folder(folder) {
    if (!initializeDownloadFile())
        throw CreateException();
}

// The file is still open here when the request never completed. Closing it does not remove it from
// the disk.
FileDownloadCefHandler::~FileDownloadCefHandler() {
    if (m_file.isOpen())
        closeFile();
}

QString FileDownloadCefHandler::tempFilePath() const { return m_file.fileName(); }

bool FileDownloadCefHandler::initializeDownloadFile() {
    const QString folder = m_folder.absolutePath();
    if (!m_folder.exists()) {
        // mkpath creates missing parents too, and also succeeds if the folder has appeared since
        // the check above.
        if (!QDir().mkpath(folder)) {
            VORLYN_LOG(Logging::Error, "FileDownloadCefHandler").setEventName(QStringLiteral("CreateDestDirFailed"))
                << " Dir: " << folder;
            emit failure(NetworkError::File, QStringLiteral("CreateDestDirFailed"));
            return false;
        }
        VORLYN_LOG(Logging::Debug, "FileDownloadCefHandler") << "Created directory: " << folder;
    }
    const QString name = FileSystemUtility::UniqueFileName(folder, QStringLiteral("tmp"));
    if (name.isEmpty()) {
        VORLYN_LOG(Logging::Error, "FileDownloadCefHandler").setEventName(QStringLiteral("unableToCreateTmpFileName"))
            << "Temporary download file path is empty";
        emit failure(NetworkError::File, QStringLiteral("CannotCreateTempFileName"));
        return false;
    }
    m_file.setFileName(name);
    // WriteOnly creates the file, or empties one that already has this name.
    if (!m_file.open(QIODevice::WriteOnly)) {
        VORLYN_LOG(Logging::Error, "FileDownloadCefHandler").setEventName(QStringLiteral("unableToOpenDownloadTmpFile"))
            << " File=" << name;
        VORLYN_LOG(Logging::Debug, "FileDownloadCefHandler") << "Could not open temp file: " << m_file.fileName();
        emit failure(NetworkError::File, QStringLiteral("CannotCreateTempFile"));
        return false;
    }
    return true;
}

void FileDownloadCefHandler::closeFile() {
    m_file.flush();
    m_file.close();
}

void FileDownloadCefHandler::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    // Closed before any signal goes out, so a slot that runs directly on success can open the
    // complete file.
    closeFile();
    if (!request) {
        emit failure(NetworkError::Network, QStringLiteral("NoNetworkRequestFoundError"));
        return;
    }
    switch (request->GetRequestStatus()) {
    case UR_SUCCESS: {
        // UR_SUCCESS only means that the exchange finished; the HTTP status still decides. Any
        // status but 200 is a failure, even another 2xx: 204 "No Content" gives "NoContent_204".
        CefRefPtr<CefResponse> response = request->GetResponse();
        if (!response)
            emit failure(NetworkError::Network, QStringLiteral("NoNetworkResponseReceived"));
        else if (response->GetStatus() == 200)
            emit success();
        else
            emit failure(NetworkError::Network, httpErrorId(response));
        return;
    }
    case UR_CANCELED:
        emit cancelled();
        return;
    default:
        emit failure(NetworkError::Network, cefErrorCodeToString(request->GetRequestError()));
        return;
    }
}

void FileDownloadCefHandler::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void FileDownloadCefHandler::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64 current, int64 total) {
    // Counts the bytes the engine received, not what the file took: after a failed write they
    // would tell of a download that is already over.
    if (m_writeFailed)
        return;
    emit progress(current, total);
}

void FileDownloadCefHandler::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t data_length) {
    if (!data || m_writeFailed)
        return;
    // The file's own buffer takes a write the disk has no room for: only the flush tells.
    errno = 0;
    // A short write counts as a failure like an outright error, and flush runs only when every
    // byte was accepted.
    if (m_file.write(static_cast<const char*>(data), qint64(data_length)) == qint64(data_length) && m_file.flush())
        return;
    // The toolkit names the failed write's cause only in words; the system's code is still there.
    const bool full = errno == ENOSPC || errno == EDQUOT;
    // Set before the signal, so whatever the receiver sets off already finds later data and
    // progress shut out.
    m_writeFailed = true;
    VORLYN_LOG(Logging::Error, "FileDownloadCefHandler")
        .setEventName(QStringLiteral("downloadWriteFailed"))
        .addMetadata(QStringLiteral("error"), m_file.errorString())
        .addMetadata(QStringLiteral("diskFull"), full)
        << " File=" << m_file.fileName();
    if (full)
        DiskFull::report(m_file.fileName());
    emit failure(NetworkError::File,
                 full ? QStringLiteral("NotEnoughSpaceForDownload") : QStringLiteral("DownloadHandlerWriteFailed"));
}

bool FileDownloadCefHandler::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                                CefRefPtr<CefAuthCallback>) {
    // False means that no credentials are supplied here; the callback goes unused.
    return false;
}

}  // namespace Vorlyn
