#pragma once
// The engine request client of one page download: it makes the temporary file ("tmp", beside the
// final file, its folder chain created when missing), appends every piece of the body to it and
// flushes it at once, and turns the request's end into exactly one of `success`, `failure` or
// `cancelled`. A piece the file cannot take fails the download at once ("NotEnoughSpaceForDownload"
// for a full disk, else "DownloadHandlerWriteFailed"), and the rest of the body and its progress
// are dropped. It never retries, renames or deletes the file: the owning download does that.
// Lifetime: engine reference counting; the owning download and the running request each hold one.
// Thread: the renderer thread, where the engine creates the request and calls every operation.

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>

#include <exception>

#include "net/NetworkError.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class FileDownloadCefHandler : public QObject, public CefURLRequestClient {
    Q_OBJECT
public:
    class CreateException : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    // Makes the temporary file in `folder`; throws CreateException when that fails (the cause is
    // in the log).
    explicit FileDownloadCefHandler(const QDir& folder);
    ~FileDownloadCefHandler() override;

    QString tempFilePath() const;

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t data_length) override;
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString& realm,
                            const CefString& scheme, CefRefPtr<CefAuthCallback> callback) override;

signals:
    void success();
    void failure(NetworkError::ErrorType type, QString error);
    void progress(qint64 bytesTransferred, qint64 totalRequestBytes);
    void cancelled();

private:
    bool initializeDownloadFile();
    void closeFile();

    QFile m_file;
    QDir m_folder;
    bool m_writeFailed = false;  // the body is dropped from then on

    IMPLEMENT_REFCOUNTING(FileDownloadCefHandler);
};

}  // namespace Vorlyn
