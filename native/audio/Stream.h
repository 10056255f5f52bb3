#pragma once
// One channel of the audio library with the source and the key it was made for. The stream
// factory opens the channel, installs the syncs and hands the handle over; the caches own the
// stream; the player drives it and listens to its signals. Deleting the stream frees its channel.
//
// After a failed download or a cache write error the stream is marked "purge": its key becomes
// "purge" followed by the old key and its source "purge", so it no longer answers to either.
//
// Thread: lives on the renderer thread, where the player's calls and the queued slots run. The
// end and stall syncs run on the library's threads: they read the transfer counters (atomics) and
// the handle, which the factory writes once before anyone else sees the stream, and emit `ended`
// and `stalled` from there (queued to the receivers). No sync runs once the channel is freed.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/UrlRequestStats.h"
#include "platform/bass/bass.h"

namespace Vorlyn {
namespace Audio {

class TransferRateMonitor;

class Stream : public QObject {
    Q_OBJECT
public:
    // The library's sync procedures; the user value is the stream.
    struct Callbacks {
        static void ended(HSYNC sync, DWORD channel, DWORD data, void* user);
        static void stalled(HSYNC sync, DWORD channel, DWORD data, void* user);
    };

    Stream(const QString& source, const QString& key);
    ~Stream() override;

    bool play();
    // False without a channel or when the library refuses.
    bool pause();
    // True also without a channel.
    bool stop();
    // 0.0 silent to 1.0 full; 0.0 without a channel.
    double getVolume();
    void setVolume(double volume);

    virtual double getCurrentTime();
    virtual void setCurrentTime(double seconds);
    virtual double getDuration();
    // The bytes downloaded; a stream that is not downloaded (a local file) reports its file size.
    virtual uint64_t getBytesDownloaded();
    virtual uint64_t getFileSize();
    // Emits bufferComplete when every byte of the file is here.
    virtual void checkBufferComplete();
    virtual void stopDownload() {}

    QString getSource() const;
    QString getKey() const;
    DWORD getHandle() const { return m_handle; }
    // Set by the factory once the syncs are installed on the channel.
    void setHandle(DWORD handle) { m_handle = handle; }
    // Bytes per second of the latest statistics interval.
    uint32_t getTransferRate() const;
    void setTransferRateMonitor(TransferRateMonitor* monitor) { m_rateMonitor = monitor; }

    // 0, or the library's code of the installation that failed. The handle is not kept here.
    int setChannelSyncs(DWORD handle);
    int setEndedSync(DWORD handle);
    int setStallSync(DWORD handle);

    // Whether a download of `bytes` of a file of `fileSize` bytes is complete: the library may
    // leave up to 8 KiB of a file's tail unfetched, but a file no larger than that must arrive
    // whole, and an empty one never completes.
    static bool isComplete(uint64_t fileSize, uint64_t bytes);
    // The download-end sync fired (called by the factory): true when the whole file arrived.
    bool handleDownloaded();
    void handleEnded();
    void handleStalled(bool playing);

signals:
    void error(QVariantMap errorParams);
    void downloaded(bool success);
    void stalled(bool playing, uint32_t bandwidth);
    void ended(bool success);
    void bufferComplete();

public slots:
    // The download handler's write failure: error 104, and the stream is marked "purge".
    void writeError(int fileError);
    // One statistics interval of the download replaces the previous one.
    virtual void dataReceived(Vorlyn::UrlRequestStats stats);

protected:
    bool downloadComplete();
    void updateRateMonitor();
    void freeStream();
    void postErrorEvent(int errorCode, const QVariantMap& details = QVariantMap());
    void markPurge();
    QString hashedKey() const;

    DWORD m_handle = 0;
    TransferRateMonitor* m_rateMonitor = nullptr;
    // The purge mark renames the stream on the renderer thread while a sync may log its key.
    mutable std::mutex m_nameMutex;
    QString m_source;
    QString m_key;
    // Written on the renderer thread, read on the library's sync threads.
    std::atomic<uint64_t> m_bytesReceived{0};
    std::atomic<uint64_t> m_elapsedMs{0};
};

}  // namespace Audio
}  // namespace Vorlyn
