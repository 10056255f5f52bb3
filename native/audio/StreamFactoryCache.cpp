#include "audio/StreamFactoryCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "audio/AudioErrors.h"
#include "audio/DownloadHandler.h"
#include "audio/HLStream.h"
#include "audio/HLStreamFile.h"
#include "audio/Stream.h"

namespace Vorlyn {
namespace Audio {

namespace {

constexpr int kMinMemCacheSize = 2;

// The library's download callback: body blocks, the header block and the end, on its download
// thread.
void downloadProc(const void* buffer, DWORD length, void* user) {
    static_cast<DownloadHandler*>(user)->handleData(buffer, length);
}

// The download-end sync, on a library thread; the factory hears of it queued.
void downloadEndSync(HSYNC /*sync*/, DWORD /*channel*/, DWORD /*data*/, void* user) {
    emit static_cast<DownloadHandler*>(user)->downloadFinished();
}

// The audio library's user-file procedures over an HLS file; the user value is the file's
// CustomStreamFile interface. They run on the library's threads.
void fileCloseProc(void* /*user*/) {
    // The file lives on with its owners.
}

QWORD fileLenProc(void* user) {
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache");
    return user ? static_cast<CustomStreamFile*>(user)->getLength() : ~QWORD(0);
}

DWORD fileReadProc(void* buffer, DWORD length, void* user) {
    return user ? static_cast<DWORD>(static_cast<CustomStreamFile*>(user)->read(buffer, length)) : ~DWORD(0);
}

BOOL fileSeekProc(QWORD offset, void* user) {
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache") << "offset: " << offset;
    return user && static_cast<CustomStreamFile*>(user)->seek(offset);
}

const BASS_FILEPROCS kHLSFileProcs = {&fileCloseProc, &fileLenProc, &fileReadProc, &fileSeekProc};

void setAacPrescan(DWORD value) {
    if (BASS_SetConfig(BASS_CONFIG_AAC_PRESCAN, value)) return;
    const int code = BASS_ErrorGetCode();
    VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QString::fromLatin1(errorName(code)))
            .addMetadata(QStringLiteral("code"), code)
        << " - " << errorText(code) << " setting BASS_CONFIG_AAC_PRESCAN";
}

}  // namespace

StreamFactoryCache::StreamFactoryCache(const QString& cacheFolder, QObject* parent)
    : QObject(parent), mFolder(QDir::cleanPath(cacheFolder)), mMemCache(kMinMemCacheSize), mFileCache(mFolder) {
    setObjectName(QStringLiteral("Cache"));
    qRegisterMetaType<UrlRequestStats>("UrlRequestStats");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<Origin>("Vorlyn::Audio::StreamFactoryCache::Origin");
}

StreamFactoryCache::~StreamFactoryCache() { releaseAll(); }

QString StreamFactoryCache::indexPath() const { return mFolder + QStringLiteral("/cache.ini"); }

bool StreamFactoryCache::init() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache");
    if (mFolder.isEmpty()) {
        // Without the data folder nothing is cached on disk, and nothing is written elsewhere.
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("noStreamingCacheFolder"));
        return true;
    }
    QDir().mkpath(mFolder);
    mFileCache.load(indexPath());
    return true;
}

void StreamFactoryCache::saveIndex() {
    if (!mFolder.isEmpty()) mFileCache.save(indexPath());
}

StreamFactoryCache::Origin StreamFactoryCache::originForSource(const QString& source) {
    if (source.startsWith(QLatin1String("http"))) return Net;
    if (source.startsWith(QLatin1String("tavik:")) || source.startsWith(QLatin1String("fenx:"))) return HLS;
    return File;
}

void StreamFactoryCache::requestStream(const QString& source, const QString& requestedKey) {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        << " key > " << hashStringFnv1(requestedKey) << " source > " << hashStringFnv1(source);
    QString key = requestedKey;
    if (key.isEmpty()) {
        key = source;
        VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache") << " using: " << key << " as key";
    }
    if (mLockedStream && mLockedStream->getKey() == key) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("lockedStreamRequested"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        emit streamReady(source, key, mLockedStream, CacheMem);
        return;
    }
    Stream* stream = nullptr;
    if (streamInMemCache(key, &stream)) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("memCacheHit"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        emit streamReady(source, key, stream, CacheMem);
        return;
    }
    if (streamPendingCreate(key, nullptr) || streamPendingHLSInit(source, key)) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("createPending"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        return;
    }
    if (streamPendingDownload(key, &stream)) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("pendingDownload"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        emit streamReady(source, key, stream, CacheMem);
        return;
    }
    if (originForSource(source) == HLS) {
        initHLStreamFile(source, key);
        return;
    }
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("createNewStream"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    createNewStream(source, key);
}

bool StreamFactoryCache::streamPendingCreate(const QString& key, Stream** out) {
    const auto it = mPendingCreates.find(key);
    if (it == mPendingCreates.end()) return false;
    if (out) *out = it->second.stream;
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("streamFound"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    return true;
}

bool StreamFactoryCache::streamPendingHLSInit(const QString& source, const QString& key) const {
    if (mPendingHLSInits.count(source)) return true;
    for (const auto& entry : mPendingHLSInits)
        if (entry.second.key == key) return true;
    return false;
}

void StreamFactoryCache::initHLStreamFile(const QString& source, const QString& key) {
    auto file = std::make_shared<HLStreamFile>();
    PendingHLSInit& entry = mPendingHLSInits[source];
    entry.file = file;
    entry.key = key;
    // Queued: the answer never arrives inside startInit, and always from the event loop.
    entry.ready = connect(file.get(), &HLStreamFile::fileReady, this, &StreamFactoryCache::initHLStreamFileFinished,
                          Qt::QueuedConnection);
    entry.failed = connect(file.get(), &HLStreamFile::fileInitFailed, this,
                           &StreamFactoryCache::initHLStreamFileFailed, Qt::QueuedConnection);
    if (file->startInit(source)) return;
    // A refused source sends no signal: answer the request here rather than leave it pending.
    removePendingHLSInit(mPendingHLSInits.find(source));
    emit streamRequestError(source, key, kError_LogicError, 0, HLS);
}

void StreamFactoryCache::removePendingHLSInit(std::map<QString, PendingHLSInit>::iterator entry) {
    disconnect(entry->second.ready);
    disconnect(entry->second.failed);
    mPendingHLSInits.erase(entry);
}

void StreamFactoryCache::initHLStreamFileFinished(QString source) {
    const auto found = mPendingHLSInits.find(source);
    if (found == mPendingHLSInits.end()) {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("unknownHLSFileFinished"))
            .addMetadata(QStringLiteral("source"), source);
        return;
    }
    const std::shared_ptr<HLStreamFile> file = found->second.file;
    const QString key = found->second.key;
    removePendingHLSInit(found);
    int code = 0;
    const HSTREAM handle = createHLSHandle(file.get(), &code);
    if (!handle) {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("createHandleFailed"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
            .addMetadata(QStringLiteral("code"), code);
        emit streamRequestError(source, key, code, 0, HLS);
        return;
    }
    auto* stream = new HLStream(file, key);
    // Queued: neither page handlers nor the channel's stop run while the file or its cache holds
    // its lock, where the library's reading thread may be waiting.
    connect(file.get(), &HLStreamFile::error, stream, &HLStream::networkError, Qt::QueuedConnection);
    connect(file.get(), &HLStreamFile::segmentComplete, stream, &HLStream::dataReceived, Qt::QueuedConnection);
    connect(file.get(), &HLStreamFile::bufferComplete, stream, &Stream::bufferComplete, Qt::QueuedConnection);
    connect(file.get(), &HLStreamFile::stalled, stream, &HLStream::hlsStreamStalled, Qt::QueuedConnection);
    const int syncCode = stream->setEndedSync(handle);
    if (syncCode != 0) {
        BASS_StreamFree(handle);
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("setSyncsFailure"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
            .addMetadata(QStringLiteral("code"), syncCode);
        delete stream;
        emit streamRequestError(source, key, syncCode, 0, HLS);
        return;
    }
    stream->setHandle(handle);
    file->completeInit();
    addStreamToMemCache(stream);
    emit streamReady(source, key, stream, HLS);
}

void StreamFactoryCache::initHLStreamFileFailed(QString source, uint httpStatus) {
    VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("initHLSFailed"))
        .addMetadata(QStringLiteral("source"), source);
    const auto found = mPendingHLSInits.find(source);
    if (found == mPendingHLSInits.end()) {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("unknownHLSFileFailed"))
            .addMetadata(QStringLiteral("source"), source);
        emit streamRequestError(source, QStringLiteral("unknownHLSFile"), kError_HLSNetworkError, 0, HLS);
        return;
    }
    const QString key = found->second.key;
    removePendingHLSInit(found);
    emit streamRequestError(source, key, kError_HLSNetworkError, httpStatus, HLS);
}

HSTREAM StreamFactoryCache::createHLSHandle(HLStreamFile* file, int* errorCode) {
    // The pre-scan would read the whole stream at creation, which the network has not delivered.
    setAacPrescan(0);
    void* user = file ? static_cast<CustomStreamFile*>(file) : nullptr;
    const HSTREAM handle = BASS_AAC_StreamCreateFileUser(STREAMFILE_NOBUFFER, 0, &kHLSFileProcs, user);
    if (!handle && errorCode) *errorCode = BASS_ErrorGetCode();
    setAacPrescan(1);
    return handle;
}

bool StreamFactoryCache::streamPendingDownload(const QString& key, Stream** out) {
    // A stream still opening is not yet a download anyone may play.
    if (streamPendingCreate(key, nullptr)) return false;
    const auto it = mPendingDownloads.find(key);
    if (it == mPendingDownloads.end() || !it->second.stream) return false;
    if (out) *out = it->second.stream;
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("streamFound"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    return true;
}

std::map<QString, StreamFactoryCache::PendingDownload>::iterator StreamFactoryCache::downloadEntryOf(
    const Stream* stream) {
    for (auto it = mPendingDownloads.begin(); it != mPendingDownloads.end(); ++it)
        if (stream && it->second.stream == stream) return it;
    return mPendingDownloads.end();
}

void StreamFactoryCache::createNewStream(const QString& source, const QString& key) {
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache") << " key: " << key << " source: " << source;
    QString realSource = source;
    if (mFileCache.contains(key)) {
        realSource = mFileCache.get(key);
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("fileCacheHit"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
            .addMetadata(QStringLiteral("cacheFile"), QFileInfo(realSource).fileName());
    }
    auto* stream = new Stream(source, key);
    DownloadHandler* handler = nullptr;
    if (originForSource(realSource) == Net) {
        handler = createPendingDownloadEntry(key, stream);
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("newNetStream"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        if (handler) {
            connect(handler, &DownloadHandler::downloadFinished, this, &StreamFactoryCache::downloadFinished);
            connect(handler, &DownloadHandler::writeError, stream, &Stream::writeError);
            connect(handler, &DownloadHandler::dataReceived, stream, &Stream::dataReceived);
        }
    } else {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("newLocalStream"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    }
    stream->setParent(this);
    PendingCreate& entry = mPendingCreates[key];
    entry.stream = stream;
    entry.watcher = std::make_unique<QFutureWatcher<QString>>();
    entry.errorCode = 0;
    entry.fromFileCache = realSource != source;
    entry.source = source;
    connect(entry.watcher.get(), &QFutureWatcher<QString>::finished, this, &StreamFactoryCache::initStreamFinished);
    entry.watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &StreamFactoryCache::initStream, stream,
                                               realSource, handler, &entry.errorCode));
}

DownloadHandler* StreamFactoryCache::createPendingDownloadEntry(const QString& key, Stream* stream) {
    if (mFolder.isEmpty()) return nullptr;
    auto* handler = new DownloadHandler(key, mTimeUpdateInterval, this);
    PendingDownload& entry = mPendingDownloads[key];
    if (handler->createFile(mFolder)) {
        entry.stream = stream;
        entry.handler = handler;
        return handler;
    }
    const int code = handler->takeFileError();
    delete handler;
    mPendingDownloads.erase(key);
    VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("tempFileCreateFailed"))
        .addMetadata(QStringLiteral("code"), code);
    return nullptr;
}

QString StreamFactoryCache::initStream(Stream* stream, QString realSource, DownloadHandler* handler, int* errorCode) {
    if (!stream) {
        if (errorCode) *errorCode = kError_LogicError;
        return QStringLiteral("NULL");
    }
    // Read before the download starts: a write failure may mark (rename) the stream meanwhile.
    const QString key = stream->getKey();
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache")
        << " key: " << key << " source: " << stream->getSource() << " real source: " << realSource;
    int code = 0;
    HSTREAM handle = 0;
    if (originForSource(realSource) == Net) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("createNetHandle"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        handle = createNetHandle(realSource, handler, &code);
    } else {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("createFileHandle"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        handle = createFileHandle(realSource, &code);
    }
    if (handle) {
        code = stream->setChannelSyncs(handle);
        if (code == 0) {
            stream->setHandle(handle);
        } else {
            BASS_StreamFree(handle);
            VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
                .setEventName(QStringLiteral("setSyncsFailure"))
                .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
                .addMetadata(QStringLiteral("code"), code);
        }
    } else {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("createHandleFailed"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
            .addMetadata(QStringLiteral("code"), code);
    }
    if (errorCode) *errorCode = code;
    return key;
}

HSTREAM StreamFactoryCache::createFileHandle(const QString& path, int* errorCode) {
    const HSTREAM handle = BASS_StreamCreateFile(false, path.utf16(), 0, 0, BASS_UNICODE);
    if (handle) return handle;
    int code = BASS_ErrorGetCode();
    if (code == BASS_ERROR_FILEOPEN && !QFileInfo::exists(path)) code = kError_NoSuchFile;
    *errorCode = code;
    VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("streamCreateFailed"))
        .addMetadata(QStringLiteral("error"), code);
    VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache") << "Source " << path;
    return 0;
}

HSTREAM StreamFactoryCache::createNetHandle(const QString& url, DownloadHandler* handler, int* errorCode) {
    const QByteArray address = url.toUtf8();
    const HSTREAM handle = BASS_StreamCreateURL(address.constData(), 0, BASS_STREAM_STATUS,
                                                handler ? &downloadProc : nullptr, handler);
    if (!handle) {
        *errorCode = BASS_ErrorGetCode();
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("streamCreateFailed"))
            .addMetadata(QStringLiteral("error"), *errorCode);
        VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache") << "Source " << url;
        return 0;
    }
    if (handler &&
        !BASS_ChannelSetSync(handle, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0, &downloadEndSync, handler)) {
        // Without the sync the download's end would never be handled and its entry would stay for
        // ever: fail the open like a failed channel sync, so the request is answered and the
        // partial file removed.
        *errorCode = BASS_ErrorGetCode();
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("setDownloadSyncFailed"))
            .addMetadata(QStringLiteral("error"), *errorCode);
        VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache") << "Source " << url;
        BASS_StreamFree(handle);
        return 0;
    }
    return handle;
}

void StreamFactoryCache::initStreamFinished() {
    auto* watcher = dynamic_cast<QFutureWatcher<QString>*>(sender());
    if (!watcher) {
        VORLYN_LOG(Logging::Warning, "AudioStreamFactoryCache").setEventName(QStringLiteral("nullSender"));
        return;
    }
    const QString key = watcher->result();
    const auto it = mPendingCreates.find(key);
    if (it == mPendingCreates.end() || it->second.watcher.get() != watcher) {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("OrphanedStreamCreate"))
            << "stream create finished without Create Map entry";
        return;
    }
    // The entry leaves before anyone hears of the outcome: a page handler inside the signal may ask
    // for the key again, which must then find the stream, not join a creation that is over.
    Stream* stream = it->second.stream;
    const int errorCode = it->second.errorCode;
    const bool fromFileCache = it->second.fromFileCache;
    const QString source = it->second.source;
    it->second.watcher.release()->deleteLater();
    mPendingCreates.erase(it);
    const Origin origin = fromFileCache ? CacheFile : originForSource(source);

    if (errorCode == 0) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("initStreamFinishedSuccess"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        if (!mPendingDownloads.count(key)) {
            VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
                .setEventName(QStringLiteral("initStreamFinishedAddLocalToMem"))
                .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
            addStreamToMemCache(stream);
        }
        emit streamReady(source, key, stream, origin);
        const auto download = mPendingDownloads.find(key);
        if (mDownloadsEndedEarly.erase(key) && download != mPendingDownloads.end()) finishDownload(download);
    } else {
        mDownloadsEndedEarly.erase(key);
        uint httpStatus = 0;
        const auto download = mPendingDownloads.find(key);
        if (download != mPendingDownloads.end()) {
            if (download->second.handler) {
                httpStatus = download->second.handler->getHttpStatus();
                VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
                    .setEventName(QStringLiteral("initNetStreamFinishedError"))
                    .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
                    .addMetadata(QStringLiteral("httpStatus"), httpStatus)
                    .addMetadata(QStringLiteral("error"), errorCode);
            }
            destroyDownload(download);
        } else {
            VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
                .setEventName(QStringLiteral("initLocalStreamFinishedError"))
                .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
                .addMetadata(QStringLiteral("error"), errorCode);
            delete stream;
        }
        // Also deletes a cached file that failed to open, so the next request goes to the source.
        mFileCache.remove(key);
        emit streamRequestError(source, key, errorCode, httpStatus, origin);
    }
    runDeferredPurge(key);
}

void StreamFactoryCache::downloadFinished() {
    // The handler is found among the running downloads by identity before it is used: one purged
    // meanwhile is gone, and its queued signal must not reach it.
    const QObject* from = sender();
    auto it = mPendingDownloads.begin();
    while (it != mPendingDownloads.end() && (!from || it->second.handler != from)) ++it;
    if (!from) {
        VORLYN_LOG(Logging::Warning, "AudioStreamFactoryCache").setEventName(QStringLiteral("nullSender"));
        return;
    }
    if (it == mPendingDownloads.end()) {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("orphanedDownloadComplete"));
        return;
    }
    if (mPendingCreates.count(it->first)) {
        // A short body can end before the open is answered; its end is handled after the answer.
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("downloadEndedBeforeOpen"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(it->first));
        mDownloadsEndedEarly.insert(it->first);
        return;
    }
    finishDownload(it);
}

void StreamFactoryCache::finishDownload(std::map<QString, PendingDownload>::iterator it) {
    const QString key = it->first;
    Stream* stream = it->second.stream;
    DownloadHandler* handler = it->second.handler;
    handler->close();

    // The stream's `downloaded` reaches the page synchronously; a purge from there waits.
    mFinishingDownloads.insert(key);
    const bool complete = stream->handleDownloaded();
    mFinishingDownloads.erase(key);
    const bool success = complete && !handler->hasWriteFailed();

    if (success) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("downloadFinishedSuccess"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        if (stream != mLockedStream) {
            VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("streamNotLocked"));
            if (!addStreamToMemCache(stream)) delete stream;
        }
        const QString file = handler->getFileName();
        mFileCache.insert(key, file);
        const FileCache::Entry* cached = mFileCache.peek(key);
        if (!cached || cached->path != file) {
            // Refused (the key holds another file) or evicted at once: nothing would ever delete it.
            VORLYN_LOG(Logging::Warning, "AudioStreamFactoryCache")
                .setEventName(QStringLiteral("downloadNotCached"))
                .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
            QFile::remove(file);
        }
        saveIndex();
    } else {
        VORLYN_LOG(Logging::Warning, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("downloadFinishedFailure"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        if (stream != mLockedStream) {
            VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("deleteUnlockedStream"));
            delete stream;
        }
        handler->remove();
    }
    delete handler;
    mPendingDownloads.erase(key);
    runDeferredPurge(key);
}

void StreamFactoryCache::destroyDownload(std::map<QString, PendingDownload>::iterator entry) {
    delete entry->second.stream;
    if (DownloadHandler* handler = entry->second.handler) {
        handler->remove();
        delete handler;
    }
    mPendingDownloads.erase(entry);
}

void StreamFactoryCache::shutdown() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache");
    releaseAll();
}

void StreamFactoryCache::releaseAll() {
    lockStream(nullptr);
    clearMem();
    while (!mPendingCreates.empty()) {
        const auto it = mPendingCreates.begin();
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("blockingOnPendingCreate"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(it->first));
        // A task not started yet runs here; a running network open ends within the library's
        // network time-outs.
        it->second.watcher->waitForFinished();
        if (!mPendingDownloads.count(it->first)) delete it->second.stream;
        mPendingCreates.erase(it);
    }
    while (!mPendingDownloads.empty()) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("deletingPendingDownload"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(mPendingDownloads.begin()->first));
        destroyDownload(mPendingDownloads.begin());
    }
    mDeferredPurges.clear();
    mDownloadsEndedEarly.clear();
}

bool StreamFactoryCache::addStreamToMemCache(Stream* stream) {
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache")
        << "source " << stream->getSource() << ", key " << stream->getKey() << ", handle " << stream->getHandle();
    QString key = stream->getKey();
    if (key.isEmpty()) {
        VORLYN_LOG(Logging::Warning, "AudioStreamFactoryCache").setEventName(QStringLiteral("noKeyForStream"));
        key = stream->getSource();
    }
    if (mMemCache.contains(key)) {
        if (mMemCache.object(key) == stream) return true;
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("doubledAddToMemCache"));
        return false;
    }
    mMemCache.insert(key, stream, 1);
    return true;
}

bool StreamFactoryCache::streamInMemCache(const QString& key, Stream** out) {
    if (key.isEmpty() || !mMemCache.contains(key)) return false;
    if (out) *out = mMemCache.object(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("streamFound"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    return true;
}

void StreamFactoryCache::lockStream(Stream* stream) {
    Stream* newLock = nullptr;
    if (stream) {
        const QString key = stream->getKey();
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("locking"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache")
            << "source " << stream->getSource() << ", key " << key << ", handle " << stream->getHandle();
        if (!key.isEmpty() && mMemCache.contains(key) && mMemCache.object(key) == stream) {
            mMemCache.take(key);
        } else if (downloadEntryOf(stream) == mPendingDownloads.end()) {
            VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("lockUnknownStream"));
            return;
        }
        newLock = stream;
    } else {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("nullClearingLock"));
    }
    Stream* old = mLockedStream;
    mLockedStream = newLock;
    if (!old) {
        VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache") << "No locked stream";
    } else if (old == newLock) {
        // Locked again while it downloads: it stays with its download entry and the lock.
    } else if (downloadEntryOf(old) == mPendingDownloads.end()) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("unlockingToMemCach"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(old->getKey()));
        VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache")
            << "source " << old->getSource() << ", key " << old->getKey() << ", handle " << old->getHandle();
        // A stream the cache refuses (another holds its key) has no other owner left.
        if (!addStreamToMemCache(old)) delete old;
    } else {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("unlockInDLQueue"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(old->getKey()));
    }
}

bool StreamFactoryCache::isCached(const QString& key) {
    if (mLockedStream && mLockedStream->getKey() == key) return true;
    if (streamInMemCache(key, nullptr)) return true;
    if (mFileCache.contains(key)) return true;
    return streamPendingDownload(key, nullptr);
}

QString StreamFactoryCache::getCachedSrc(const QString& key) {
    const bool cached = isCached(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(cached ? QStringLiteral("cacheHit") : QStringLiteral("cacheMiss"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    return cached ? key : QString();
}

void StreamFactoryCache::clearMem() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("clearMem"));
    mMemCache.clear();
}

void StreamFactoryCache::clearFile() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("clearFile"));
    mFileCache.clear();
}

void StreamFactoryCache::clearAll() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("clearAll"));
    clearMem();
    clearFile();
}

bool StreamFactoryCache::purgeMem(const QString& key) {
    purgePendingDownload(key);
    for (auto it = mPendingHLSInits.begin(); it != mPendingHLSInits.end(); ++it) {
        if (it->second.key != key) continue;
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("pendingHLSInit"))
            .addMetadata(QStringLiteral("isCached"), true)
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        // The file ends with its last holder; a signal it still sends finds no entry.
        mPendingHLSInits.erase(it);
        break;
    }
    const bool cached = mMemCache.contains(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(cached ? QStringLiteral("memCacheHit") : QStringLiteral("purgeMem"))
        .addMetadata(QStringLiteral("isCached"), cached)
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    if (cached) mMemCache.remove(key);
    return cached;
}

bool StreamFactoryCache::purgeFile(const QString& key) {
    const bool cached = mFileCache.contains(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("purgeFile"))
        .addMetadata(QStringLiteral("isCached"), cached)
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    if (cached) mFileCache.remove(key);
    return cached;
}

bool StreamFactoryCache::purgeAll(const QString& key) {
    const bool cached = isCached(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("purgeAll"))
        .addMetadata(QStringLiteral("isCached"), cached)
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    purgeMem(key);
    purgeFile(key);
    return cached;
}

void StreamFactoryCache::purgePendingDownload(const QString& key) {
    if (mPendingCreates.count(key) || mFinishingDownloads.count(key)) {
        // The pool task or the download's end is still using the stream and its handler.
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("purgeDeferred"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        mDeferredPurges.insert(key);
        return;
    }
    const auto it = mPendingDownloads.find(key);
    if (it == mPendingDownloads.end()) return;
    if (it->second.stream && it->second.stream == mLockedStream) {
        // The player still plays it; the download ends as usual and decides about the file.
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("purgeSkipsLockedStream"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        return;
    }
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("deletingPendingDownload"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    destroyDownload(it);
}

void StreamFactoryCache::runDeferredPurge(const QString& key) {
    if (!mDeferredPurges.erase(key)) return;
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("deferredPurge"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    purgePendingDownload(key);
    // The memory cache never holds the locked stream.
    mMemCache.remove(key);
}

void StreamFactoryCache::setTimeUpdateInterval(uint value) {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("setTimeUpdateInterval"))
        .addMetadata(QStringLiteral("value"), value);
    mTimeUpdateInterval = value;
}

void StreamFactoryCache::setMemCacheSize(int size) {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("setMemCacheSize"))
        .addMetadata(QStringLiteral("size"), size);
    if (size >= kMinMemCacheSize) mMemCache.setMaxCost(size);
}

void StreamFactoryCache::setFileCacheSize(quint64 size) {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("setFileCacheSize"))
        .addMetadata(QStringLiteral("size"), size);
    mFileCache.setMaxSize(size);
    saveIndex();
}

}  // namespace Audio
}  // namespace Vorlyn
