#pragma once
// The page's download manager, "HTTP" in "NetworkLib": hands out transfer handles (from 1001,
// shared by downloads and uploads), runs one FileDownload per `downloadFile`, forwards progress and
// each transfer's final map to the page, lets the page pause and resume the watchdogs and abort
// transfers, and admits only https URLs. An inactivity watchdog on a thread of its own kills a
// transfer that forwarded no progress for its time-out (15 seconds unless the page gives
// "timeout"). Construction empties the temporary download folder.
// Thread: the renderer thread; the watchdog on its own thread, reached through queued signals.

#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <map>

namespace Vorlyn {

class FileTransfer;
class NetworkRequestWatchDog;

namespace Api {

class HTTPClient : public QObject {
    Q_OBJECT
public:
    // `watchdogSecondMs`: the length of one second of time-out, 1000 but in tests.
    explicit HTTPClient(QObject* parent, int watchdogSecondMs = 1000);
    ~HTTPClient() override;

    // True when the whole URL matches a pattern of the download allow list ("https://*", any case).
    bool isDownloadUrlAllowed(const QString& url) const;

    Q_INVOKABLE uint uploadFile(QString url, QString filePath, QVariantMap parameters);
    Q_INVOKABLE uint downloadFile(QString url, QString filePath);
    Q_INVOKABLE uint downloadFile(QString url, QString filePath, QVariantMap parameters);
    Q_INVOKABLE void pauseDownloads();
    Q_INVOKABLE void resumeDownloads();
    Q_INVOKABLE bool abortTransfer(uint handle);
    Q_INVOKABLE void abortAllTransfers();

signals:
    void success(uint ID, QVariantMap successParameters);
    void progress(uint ID, qint64 bytesSent, qint64 totalBytes);
    void failure(uint ID, QVariantMap error);
    void networkRequestStarted(uint id, uint requestTimeout);
    void networkRequestStopped(uint id);
    void networkRequestActive(uint id);

private slots:
    void slotCleanupTransfer(uint ID, QVariantMap status);
    void slotRequestWatchDogTimeout(uint id);
    void slotProgress(uint ID, qint64 bytesSent, qint64 totalBytes);

private:
    uint nextHandle();
    bool cancelTransfer(uint handle);

    uint m_handleCounter = 1000;
    std::map<uint, FileTransfer*> m_transfers;
    QThread m_watchDogThread;
    NetworkRequestWatchDog* m_watchDog;
};

// Removes every file directly inside the temporary download folder; one that stays is logged.
void cleanUpTempDownloadDirectory();

}  // namespace Api
}  // namespace Vorlyn
