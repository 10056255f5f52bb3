#pragma once
// A page download: one URL fetched into one file. Checks the URL against the client's allow
// list, makes the request client with its temporary file, issues a GET that skips the engine's
// cache, relays progress at most every 250 ms (which keeps the client's watchdog alive), and once
// the body is in runs the finishing step on the toolkit's pool: size and free-space checks, the
// copy beside the final file, the replacement of an existing file, the folder's permissions and
// the content hash. A finishing run that fails (but for a missing or empty body) is repeated up to
// five times; a body the file cannot take (a full disk) fails the download at once and cancels
// the request. Every download reports once: `success` with "STATUS" "Success", "savedFile" and
// "md5", or `failure` (FileTransfer), and nothing after that report. The temporary file goes with
// the object.
// Thread: the renderer thread; the finishing step on a pool thread, reading only fields fixed at
// construction.

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QString>
#include <QVariantMap>

#include "net/FileDownloadCefHandler.h"
#include "net/FileTransfer.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class FileDownload : public FileTransfer {
    Q_OBJECT
public:
    static constexpr uint kFinishingRetries = 5;
    static constexpr qint64 kProgressIntervalMs = 250;

    // `parentDir`: the folder whose volume must have room; empty for the final file's folder.
    FileDownload(uint handle, const QString& url, const QString& finalPath, const QString& parentDir,
                 Api::HTTPClient* client);
    ~FileDownload() override;

    void start() override;
    void cancel() override;
    void killStaleTransfer() override;

    // One finishing run: the finishing map ("STATUS" "Success" with "savedFile" and "md5", or only
    // "STATUS" with the failure's identifier). The final file is replaced only by a complete copy:
    // a failure at any step leaves what was at the final path as it was.
    QVariantMap processDownloadedFile(const QString& tempPath, const QString& finalPath) const;

private slots:
    void downloadComplete();
    void workerSuccess();
    void workerFailure(NetworkError::ErrorType type, QString error);
    void workerProgress(qint64 bytesTransferred, qint64 totalRequestBytes);
    void workerCancelled();

private:
    void connectCefUrlRequestClientSignals();
    void disconnectCefUrlRequestClientSignals();
    void startFinishing();
    bool reported() const;
    // What a cancelled request reports: the watchdog's kill, the page's cancel, or the engine's own.
    void reportCancellation();

    const QString m_finalPath;
    const QString m_parentDir;
    QFutureWatcher<QVariantMap> m_watcher;
    QElapsedTimer m_progressTimer;
    uint m_finishingRuns = 0;
    QElapsedTimer m_firstDataTimer;
    bool m_finishing = false;
    bool m_inProgress = false;
    const QString m_url;
    bool m_timedOut = false;
    bool m_succeeded = false;
    CefRefPtr<CefRequest> m_request;
    CefRefPtr<CefURLRequest> m_urlRequest;
    CefRefPtr<FileDownloadCefHandler> m_requestClient;
};

}  // namespace Vorlyn
