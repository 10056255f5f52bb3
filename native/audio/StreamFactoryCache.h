#pragma once
// The player's only source of audio streams, and the caches that keep them. A request by source
// and key is answered by exactly one signal, `streamReady` or `streamRequestError`, or joins a
// creation already running for the key (whose signal then answers both). The factory answers from
// the stream the player holds locked, from its memory cache or from a download still running;
// otherwise it opens the track on the toolkit's thread pool: a local file, the file cache's copy of
// the key, or a progressive HTTP track whose download fills a new file of the cache.
//
// It is also the page object "Cache" (the player's child): the page queries the caches, purges a
// key, clears them and sets their sizes. The file cache's index is "cache.ini" in the cache folder.
//
// Ownership: a stream belongs to one place at a time: its creation, its download entry, the memory
// cache, or the lock while the player plays it; file and HTTP streams are also the factory's
// children. A purge never destroys the locked stream, and waits while the key's creation or the end
// of its download is being handled.
//
// Thread: lives on the renderer thread, where every call and slot runs, without locks. Channels are
// opened on pool threads; the download callbacks and syncs run on the audio library's threads and
// reach the factory and the streams queued.

#include <QCache>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "Util/src/FileCache.h"
#include "platform/bass/bass.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {
namespace Audio {

class DownloadHandler;
class HLStreamFile;
class Stream;

class StreamFactoryCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint timeUpdateInterval READ timeUpdateInterval WRITE setTimeUpdateInterval)
    Q_PROPERTY(int memCacheSize READ memCacheSize WRITE setMemCacheSize)
    Q_PROPERTY(quint64 fileCacheSize READ fileCacheSize WRITE setFileCacheSize)
public:
    // How a stream was obtained, reported with every stream and stream error.
    enum Origin { Net = 0, HLS = 1, File = 2, CacheMem = 3, CacheFile = 4, Loaded = 5 };
    Q_ENUM(Origin)

    // `cacheFolder` holds the downloaded tracks and their index; without one (empty) tracks are
    // only streamed. `thread` is the engine thread the factory lives on, where HLS files load.
    StreamFactoryCache(const QString& cacheFolder, QObject* parent, CefThreadId thread = TID_RENDERER);
    ~StreamFactoryCache() override;

    // Prepares the cache folder and loads the file cache's index; always true.
    bool init();
    // An empty key is the source. See the class comment for how the request is answered.
    void requestStream(const QString& source, const QString& key);
    // Releases the lock, destroys the memory cache's streams, waits for the running creations
    // (destroying their streams without a signal) and purges every running download.
    void shutdown();

    static Origin originForSource(const QString& source);
    // Opens the audio library's AAC user stream over an HLS file with the library's pre-scan off
    // (it is on again afterwards, also on failure); 0 with the library's code on failure.
    static HSTREAM createHLSHandle(HLStreamFile* file, int* errorCode);

    // The player locks the stream it makes current (from the memory cache or a running download)
    // and passes null when it unloads; the stream it held goes back to the memory cache.
    void lockStream(Stream* stream);
    // True when the memory cache holds the key; `out`, when given, gets the stream and makes it
    // the most recently used.
    bool streamInMemCache(const QString& key, Stream** out);
    // Files the stream under its key (its source without one). False, with the stream left out,
    // when the cache already holds another stream under that key.
    bool addStreamToMemCache(Stream* stream);
    // Destroys the key's running download, its stream and its partial file, unless the player has
    // locked that stream; a purge while the key's creation or download end is being handled waits
    // until that is done.
    void purgePendingDownload(const QString& key);

    // The page's operations; keys are used as given (an empty key is not replaced by a source).
    Q_INVOKABLE bool isCached(const QString& key);
    Q_INVOKABLE QString getCachedSrc(const QString& key);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void clearMem();
    Q_INVOKABLE void clearFile();
    Q_INVOKABLE bool purgeAll(const QString& key);
    Q_INVOKABLE bool purgeMem(const QString& key);
    Q_INVOKABLE bool purgeFile(const QString& key);

    uint timeUpdateInterval() const { return m_timeUpdateInterval; }
    void setTimeUpdateInterval(uint value);
    int memCacheSize() const { return m_memCache.maxCost(); }
    // Sizes below 2 are ignored; a smaller limit destroys the least recently used streams at once.
    void setMemCacheSize(int size);
    quint64 fileCacheSize() const { return m_fileCache.maxSize(); }
    // The new limit applies at the next insertion or load; the index is written at once.
    void setFileCacheSize(quint64 size);

    QString indexPath() const;

signals:
    void streamReady(const QString& source, const QString& key, Vorlyn::Audio::Stream* newStream,
                     Vorlyn::Audio::StreamFactoryCache::Origin origin);
    void streamRequestError(const QString& source, const QString& key, int errorCode, uint httpCode,
                            Vorlyn::Audio::StreamFactoryCache::Origin origin);

private slots:
    void initStreamFinished();
    void downloadFinished();
    void initHLStreamFileFinished(QString source);
    void initHLStreamFileFailed(QString source, uint httpStatus);

private:
    struct PendingCreate {
        Stream* stream = nullptr;
        std::unique_ptr<QFutureWatcher<QString>> watcher;
        int errorCode = 0;  // written by the pool task, read after its watcher reports
        bool fromFileCache = false;
        QString source;  // the request's source, which a purge mark may later rename on the stream
    };
    struct PendingDownload {
        Stream* stream = nullptr;
        DownloadHandler* handler = nullptr;
    };
    struct PendingHLSInit {
        std::shared_ptr<HLStreamFile> file;  // shared with the HLStream later made over it
        QString key;
        QMetaObject::Connection ready;
        QMetaObject::Connection failed;
    };

    void createNewStream(const QString& source, const QString& key);
    DownloadHandler* createPendingDownloadEntry(const QString& key, Stream* stream);
    bool streamPendingCreate(const QString& key, Stream** out);
    bool streamPendingDownload(const QString& key, Stream** out);
    // True when the source is initialising, or any initialising source has the key.
    bool streamPendingHLSInit(const QString& source, const QString& key) const;
    void initHLStreamFile(const QString& source, const QString& key);
    void removePendingHLSInit(std::map<QString, PendingHLSInit>::iterator entry);
    // The download entry that holds the stream (by identity: a purge mark renames the stream).
    std::map<QString, PendingDownload>::iterator downloadEntryOf(const Stream* stream);
    // Hands the download's end to its stream and keeps the file in the file cache or removes it.
    void finishDownload(std::map<QString, PendingDownload>::iterator entry);
    // Destroys the entry's stream (and so its channel and download) before its handler and file.
    void destroyDownload(std::map<QString, PendingDownload>::iterator entry);
    void runDeferredPurge(const QString& key);
    // Writes the file cache's index when there is a cache folder.
    void saveIndex();
    void releaseAll();

    static QString initStream(Stream* stream, QString realSource, DownloadHandler* handler, int* errorCode);
    static HSTREAM createFileHandle(const QString& path, int* errorCode);
    static HSTREAM createNetHandle(const QString& url, DownloadHandler* handler, int* errorCode);

    QString m_folder;
    const CefThreadId m_thread;
    QCache<QString, Stream> m_memCache;
    std::map<QString, PendingCreate> m_pendingCreates;
    std::map<QString, PendingDownload> m_pendingDownloads;
    std::map<QString, PendingHLSInit> m_pendingHLSInits;
    FileCache m_fileCache;
    Stream* m_lockedStream = nullptr;
    uint32_t m_timeUpdateInterval = 250;
    // Keys whose purge waits for their creation or download end to be handled.
    std::set<QString> m_deferredPurges;
    // Keys whose download end is being handled (the stream's signal may reach the page).
    std::set<QString> m_finishingDownloads;
    // Keys whose download ended before their open was answered.
    std::set<QString> m_downloadsEndedEarly;
};

}  // namespace Audio
}  // namespace Vorlyn
