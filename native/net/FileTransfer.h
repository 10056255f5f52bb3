#pragma once
// One transfer of the page's HTTP client: its handle, its watchdog time-out, and the final report
// (`success` or `failure`, exactly once) that the client passes on to the page.
// Thread: the renderer thread.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "net/NetworkError.h"

namespace Vorlyn {

namespace Api {
class HTTPClient;
}

class FileTransfer : public QObject {
    Q_OBJECT
public:
    static constexpr uint kDefaultTimeoutSeconds = 15;

    FileTransfer(uint handle, Api::HTTPClient* client);

    virtual void start() {}
    virtual void pause() {}
    virtual void resume() {}
    virtual void cancel() {}
    virtual void killStaleTransfer() {}
    virtual void setTimeout(uint seconds);
    virtual uint timeout() const;

    // "Initialization", "File", "Network", "Server"; "Unknown" for any other value.
    static QString errorTypeName(NetworkError::ErrorType type);
    // " Handle=(1001).": how the transfers' log records name their handle.
    static QString handleText(uint handle);

signals:
    void success(uint handle, QVariantMap successParameters);
    void failure(uint handle, QVariantMap error);
    void progress(uint handle, qint64 bytesTransferred, qint64 totalBytes);
    void dataTransferComplete(uint handle);

protected:
    // Marks the transfer failed and emits the page's failure map: "STATUS" "Error", "type", "errorId".
    void reportFailure(NetworkError::ErrorType type, const QString& errorId);

    const uint m_handle;
    uint m_timeout = kDefaultTimeoutSeconds;
    Api::HTTPClient* const m_client;
    bool m_failed = false;
    bool m_cancelled = false;
};

}  // namespace Vorlyn
