/*
 * Answers requests for a source and key with a playable stream and settles who owns that stream
 * until it is deleted. A request is served from the locked stream, the memory cache or a running
 * download where one matches; otherwise an HLS file is initialised or a channel is opened on a
 * pool thread, and streamReady or streamRequestError follows later. Ownership moves from the
 * pending creation to the download entry or the memory cache, and lockStream() takes a cached
 * stream out so that eviction cannot delete it. The maps have no mutex, so they belong to the
 * renderer thread; the pool task works on its arguments alone. A purge that meets an opening or
 * finishing stream is put off until that step is over.
 */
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
#include "audio/HlsSource.h"
#include "audio/Stream.h"

namespace Vorlyn {
namespace Audio {

namespace {

// Streams are inserted at cost 1, so this counts streams. It is both the starting capacity and the
// smallest size setMemCacheSize() accepts.
constexpr int kMinMemCacheSize = 2;

// The library's download callback: body blocks, the header block and the end, on its download
// thread.
void downloadProc(const void* buffer, DWORD length, void* user) {
    // The cast needs no null check, because createNetHandle() installs this callback only together
    // with a handler.
    static_cast<DownloadHandler*>(user)->handleData(buffer, length);
}

// The download-end sync, on a library thread; the factory hears of it queued.
void downloadEndSync(HSYNC /*sync*/, DWORD /*channel*/, DWORD /*data*/, void* user) {
    // The connection is made with the default type, and since the emitting thread is not the
    // receiver's, the slot is queued. The handler may therefore be gone by the time
    // downloadFinished() runs, which is why that slot looks it up first.
    emit static_cast<DownloadHandler*>(user)->downloadFinished();
}

// The audio library's user-file procedures over an HLS file; the user value is the file's
// CustomStreamFile interface. They run on the library's threads.
void fileCloseProc(void* /*user*/) {
    // The file lives on with its owners.
}

// A null user value yields the all-ones QWORD, the unsigned form of -1, rather than a length of 0
// that would look like an empty file.
QWORD fileLenProc(void* user) {
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache");
    return user ? static_cast<CustomStreamFile*>(user)->getLength() : ~QWORD(0);
}

DWORD fileReadProc(void* buffer, DWORD length, void* user) {
    return user ? static_cast<DWORD>(static_cast<CustomStreamFile*>(user)->read(buffer, length)) : ~DWORD(0);
}

// The && makes a null user value a failed seek and turns the file's answer into the BOOL the
// library expects.
BOOL fileSeekProc(QWORD offset, void* user) {
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache") << "offset: " << offset;
    return user && static_cast<CustomStreamFile*>(user)->seek(offset);
}

// The entries are positional: close, length, read, seek. The table has static lifetime, so it
// outlasts the channels created from it.
const BASS_FILEPROCS kHLSFileProcs = {&fileCloseProc, &fileLenProc, &fileReadProc, &fileSeekProc};

// This setting is library-wide and not tied to a channel. A refusal is only logged, and the caller
// goes on with whatever value is in force.
void setAacPrescan(DWORD value) {
    if (BASS_SetConfig(BASS_CONFIG_AAC_PRESCAN, value)) return;
    const int code = BASS_ErrorGetCode();
    VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QString::fromLatin1(errorName(code)))
            .addMetadata(QStringLiteral("code"), code)
        << " - " << errorText(code) << " setting BASS_CONFIG_AAC_PRESCAN";
}

}  // namespace

// m_fileCache is built from m_folder, and members are initialised in declaration order, so
// m_folder has to be declared first. An empty folder stays empty through cleanPath and serves from
// then on as the sign that there is no disk cache.
StreamFactoryCache::StreamFactoryCache(const QString& cacheFolder, QObject* parent, CefThreadId thread)
    : QObject(parent),
      m_folder(QDir::cleanPath(cacheFolder)),
      m_thread(thread),
      m_memCache(kMinMemCacheSize),
      m_fileCache(m_folder) {
    setObjectName(QStringLiteral("Cache"));
    // These types travel as signal arguments. A queued connection has to store copies of its
    // arguments, which Qt can do only for types its meta-type system knows.
    qRegisterMetaType<UrlRequestStats>("UrlRequestStats");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<Origin>("Vorlyn::Audio::StreamFactoryCache::Origin");
}

// After shutdown() this second pass finds the containers of releaseAll() already empty and does no
// harm.
StreamFactoryCache::~StreamFactoryCache() { releaseAll(); }

// With an empty folder this would give "/cache.ini" at the root of the file system, so init() and
// saveIndex() both test the folder before they ask for the path.
QString StreamFactoryCache::indexPath() const { return m_folder + QStringLiteral("/cache.ini"); }

// A missing folder is logged but still counts as success: network streams then get no download
// handler and go straight to the memory cache once they are open.
bool StreamFactoryCache::init() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache");
    if (m_folder.isEmpty()) {
        // Without the data folder nothing is cached on disk, and nothing is written elsewhere.
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("noStreamingCacheFolder"));
        return true;
    }
    QDir().mkpath(m_folder);
    m_fileCache.load(indexPath());
    return true;
}

// Does nothing without a folder, so callers need not check for one.
void StreamFactoryCache::saveIndex() {
    if (!m_folder.isEmpty()) m_fileCache.save(indexPath());
}

// Gives the origin by the look of the source alone. The "http" prefix also covers https and is
// tested first, so such an address is Net even if isHlsSource() would accept it. CacheFile and
// CacheMem are never returned here; the callers set them from where they found the stream.
StreamFactoryCache::Origin StreamFactoryCache::originForSource(const QString& source) {
    if (source.startsWith(QLatin1String("http"))) return Net;
    if (isHlsSource(source)) return HLS;
    return File;
}

// Goes through the places a stream can be in, from ready to absent, and starts a new one only when
// none matches. The answer may be emitted before this method returns, so a caller must be ready
// for the signal inside the call.
void StreamFactoryCache::requestStream(const QString& source, const QString& requestedKey) {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        << " key > " << hashStringFnv1(requestedKey) << " source > " << hashStringFnv1(source);
    QString key = requestedKey;
    // From here on the source stands in as the key, in the maps and in the signals, so the caller
    // gets back a key that differs from the empty one it passed.
    if (key.isEmpty()) {
        key = source;
        VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache") << " using: " << key << " as key";
    }
    // Locking takes a stream out of the memory cache, so the lookup below would miss it and a
    // second channel would be opened for the same key.
    if (m_lockedStream && m_lockedStream->getKey() == key) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("lockedStreamRequested"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        emit streamReady(source, key, m_lockedStream, CacheMem);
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
    // Joins the request to one already under way: no second signal is sent, and the answer to the
    // first request serves both. Opening again would put two streams in competition for one key.
    if (streamPendingCreate(key, nullptr) || streamPendingHLSInit(source, key)) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("createPending"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        return;
    }
    // A stream that is still downloading can already be played. It is reported as CacheMem, like
    // one that is complete.
    if (streamPendingDownload(key, &stream)) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("pendingDownload"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        emit streamReady(source, key, stream, CacheMem);
        return;
    }
    // HLS sources branch off before createNewStream(), so the file cache is not consulted for
    // them.
    if (originForSource(source) == HLS) {
        initHLStreamFile(source, key);
        return;
    }
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("createNewStream"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    createNewStream(source, key);
}

// Pass a null `out` to ask only whether the key is being opened. A stream handed out here has no
// usable channel yet, because the pool task may still be working on it.
bool StreamFactoryCache::streamPendingCreate(const QString& key, Stream** out) {
    const auto it = m_pendingCreates.find(key);
    if (it == m_pendingCreates.end()) return false;
    if (out) *out = it->second.stream;
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("streamFound"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    return true;
}

// Either match counts. The map is keyed by source, so a second start for the same source would
// overwrite the running entry, while the same key under another source would lead to two streams
// for one key.
bool StreamFactoryCache::streamPendingHLSInit(const QString& source, const QString& key) const {
    if (m_pendingHLSInits.count(source)) return true;
    for (const auto& entry : m_pendingHLSInits)
        if (entry.second.key == key) return true;
    return false;
}

// Starts the asynchronous opening of an HLS source. The entry is filled and both signals are
// connected before startInit(), so no outcome can be missed; it then ends in
// initHLStreamFileFinished() or initHLStreamFileFailed().
void StreamFactoryCache::initHLStreamFile(const QString& source, const QString& key) {
    auto file = std::make_shared<HLStreamFile>(m_thread);
    PendingHLSInit& entry = m_pendingHLSInits[source];
    entry.file = file;
    entry.key = key;
    // Queued: the answer never arrives inside startInit, and always from the event loop.
    entry.ready = connect(file.get(), &HLStreamFile::fileReady, this, &StreamFactoryCache::initHLStreamFileFinished,
                          Qt::QueuedConnection);
    entry.failed = connect(file.get(), &HLStreamFile::fileInitFailed, this,
                           &StreamFactoryCache::initHLStreamFileFailed, Qt::QueuedConnection);
    if (file->startInit(source)) return;
    // A refused source sends no signal: answer the request here rather than leave it pending.
    removePendingHLSInit(m_pendingHLSInits.find(source));
    // Sent with the entry already removed, so a handler that asks for the same source again starts
    // afresh instead of joining an initialisation that will not answer.
    emit streamRequestError(source, key, kError_LogicError, 0, HLS);
}

// The file can outlive its entry, so its connections are cut here and later signals no longer
// reach the init slots. The entry's strings and its share of the file go with the erase: callers
// copy what they still need first.
void StreamFactoryCache::removePendingHLSInit(std::map<QString, PendingHLSInit>::iterator entry) {
    disconnect(entry->second.ready);
    disconnect(entry->second.failed);
    m_pendingHLSInits.erase(entry);
}

// Turns an initialised HLS file into a stream. The order matters: channel first, then the stream
// and its connections, then the ended sync, and only after that the handle, the cache and the
// signal, so nobody sees a stream that is half set up.
void StreamFactoryCache::initHLStreamFileFinished(QString source) {
    const auto found = m_pendingHLSInits.find(source);
    if (found == m_pendingHLSInits.end()) {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("unknownHLSFileFinished"))
            .addMetadata(QStringLiteral("source"), source);
        return;
    }
    // Both are copies, taken because the next call erases the entry. The shared pointer keeps the
    // file alive while the channel is created over it.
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
    // Only the ended sync is installed. Stalls of an HLS stream come from the file's own `stalled`
    // signal, connected above, and not from the library's stall sync.
    const int syncCode = stream->setEndedSync(handle);
    if (syncCode != 0) {
        // The stream has not been given the handle yet, so deleting it would not free the channel;
        // that has to be done by hand.
        BASS_StreamFree(handle);
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("setSyncsFailure"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
            .addMetadata(QStringLiteral("code"), syncCode);
        delete stream;
        emit streamRequestError(source, key, syncCode, 0, HLS);
        return;
    }
    // Stored before the stream enters the cache or a signal, because the sync threads and the
    // player read the handle without a lock.
    stream->setHandle(handle);
    file->completeInit();
    addStreamToMemCache(stream);
    emit streamReady(source, key, stream, HLS);
}

void StreamFactoryCache::initHLStreamFileFailed(QString source, uint httpStatus) {
    VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("initHLSFailed"))
        .addMetadata(QStringLiteral("source"), source);
    const auto found = m_pendingHLSInits.find(source);
    if (found == m_pendingHLSInits.end()) {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("unknownHLSFileFailed"))
            .addMetadata(QStringLiteral("source"), source);
        // The entry held the key, so without it the failure can only be reported under the fixed
        // key "unknownHLSFile". The finished slot, by contrast, just logs an unknown source.
        emit streamRequestError(source, QStringLiteral("unknownHLSFile"), kError_HLSNetworkError, 0, HLS);
        return;
    }
    const QString key = found->second.key;
    removePendingHLSInit(found);
    emit streamRequestError(source, key, kError_HLSNetworkError, httpStatus, HLS);
}

// Returns 0 on failure, with the library's code in *errorCode if that is given. Since the pre-scan
// setting is global, it is switched back on for both outcomes; an early return in between would
// leave it off for later AAC channels.
HSTREAM StreamFactoryCache::createHLSHandle(HLStreamFile* file, int* errorCode) {
    // The pre-scan would read the whole stream at creation, which the network has not delivered.
    setAacPrescan(0);
    // The callbacks cast the void pointer straight back to CustomStreamFile. The conversion has to
    // be made here, because with several base classes that part of the object may lie at a
    // different address than the HLStreamFile itself.
    void* user = file ? static_cast<CustomStreamFile*>(file) : nullptr;
    const HSTREAM handle = BASS_AAC_StreamCreateFileUser(STREAMFILE_NOBUFFER, 0, &kHLSFileProcs, user);
    // The code must be read before setAacPrescan(1): the library keeps only the result of the
    // latest call, and the config call would replace it.
    if (!handle && errorCode) *errorCode = BASS_ErrorGetCode();
    setAacPrescan(1);
    return handle;
}

// Finds a download whose channel is open and can be played. Ownership stays with the download
// entry.
bool StreamFactoryCache::streamPendingDownload(const QString& key, Stream** out) {
    // A stream still opening is not yet a download anyone may play.
    if (streamPendingCreate(key, nullptr)) return false;
    const auto it = m_pendingDownloads.find(key);
    if (it == m_pendingDownloads.end() || !it->second.stream) return false;
    if (out) *out = it->second.stream;
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("streamFound"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    return true;
}

// Searches by pointer and not by key, because a stream marked "purge" has changed its own key
// while its entry still sits under the old one. A null stream gives end().
std::map<QString, StreamFactoryCache::PendingDownload>::iterator StreamFactoryCache::downloadEntryOf(
    const Stream* stream) {
    for (auto it = m_pendingDownloads.begin(); it != m_pendingDownloads.end(); ++it)
        if (stream && it->second.stream == stream) return it;
    return m_pendingDownloads.end();
}

// Prepares a stream on the renderer thread and leaves the blocking open to a pool thread. If the
// file cache holds the key, its path replaces the source for opening only: a web source with a
// cached file is opened as a local file, gets no download handler and is reported as CacheFile,
// while the stream keeps the web source as its name.
void StreamFactoryCache::createNewStream(const QString& source, const QString& key) {
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache") << " key: " << key << " source: " << source;
    QString realSource = source;
    if (m_fileCache.contains(key)) {
        realSource = m_fileCache.get(key);
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("fileCacheHit"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
            .addMetadata(QStringLiteral("cacheFile"), QFileInfo(realSource).fileName());
    }
    auto* stream = new Stream(source, key);
    DownloadHandler* handler = nullptr;
    // Tests the real source, so a network source already in the file cache is not downloaded
    // again.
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
    // The task below writes its result through a pointer into this entry. Map nodes do not move
    // when others are added, but the entry must not be erased before the task has ended.
    PendingCreate& entry = m_pendingCreates[key];
    entry.stream = stream;
    entry.watcher = std::make_unique<QFutureWatcher<QString>>();
    entry.errorCode = 0;
    // The two differ only when the file cache supplied a path above. initStreamFinished() turns
    // this into the origin it reports.
    entry.fromFileCache = realSource != source;
    entry.source = source;
    // Connected before setFuture(), as a future that finishes quickly could otherwise signal
    // before anyone listens.
    connect(entry.watcher.get(), &QFutureWatcher<QString>::finished, this, &StreamFactoryCache::initStreamFinished);
    entry.watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &StreamFactoryCache::initStream, stream,
                                               realSource, handler, &entry.errorCode));
}

// Null is not an error for the request: the stream is then opened without a handler, plays from
// the network and is not stored on disk. With no download entry it goes to the memory cache as
// soon as it is open.
DownloadHandler* StreamFactoryCache::createPendingDownloadEntry(const QString& key, Stream* stream) {
    if (m_folder.isEmpty()) return nullptr;
    auto* handler = new DownloadHandler(key, m_timeUpdateInterval, this);
    PendingDownload& entry = m_pendingDownloads[key];
    if (handler->createFile(m_folder)) {
        entry.stream = stream;
        entry.handler = handler;
        return handler;
    }
    // Taken before the handler is deleted, since the code is kept there.
    const int code = handler->takeFileError();
    delete handler;
    m_pendingDownloads.erase(key);
    VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("tempFileCreateFailed"))
        .addMetadata(QStringLiteral("code"), code);
    return nullptr;
}

// Runs on a pool thread and must not touch the factory's maps. It returns the key, by which
// initStreamFinished() finds the entry, and puts 0 or the error code in *errorCode. On failure the
// stream is left without a handle and is not deleted here; that is up to the renderer thread.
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
        // The syncs go on first and the handle is stored only if they succeed. On failure the
        // stream knows nothing of the channel, so it is freed here directly.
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
    // Written before the future finishes, so the renderer thread, which reads it only after that,
    // sees the final value.
    if (errorCode) *errorCode = code;
    return key;
}

// The path is passed as UTF-16, which BASS_UNICODE announces; without the flag the library would
// take it for an 8-bit string. `errorCode` must not be null and is written only on failure.
HSTREAM StreamFactoryCache::createFileHandle(const QString& path, int* errorCode) {
    const HSTREAM handle = BASS_StreamCreateFile(false, path.utf16(), 0, 0, BASS_UNICODE);
    if (handle) return handle;
    int code = BASS_ErrorGetCode();
    // Separates a missing file from one that exists but cannot be opened: BASS_ERROR_FILEOPEN
    // becomes kError_NoSuchFile only if the path does not exist, and other codes pass unchanged.
    if (code == BASS_ERROR_FILEOPEN && !QFileInfo::exists(path)) code = kError_NoSuchFile;
    *errorCode = code;
    VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("streamCreateFailed"))
        .addMetadata(QStringLiteral("error"), code);
    VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache") << "Source " << path;
    return 0;
}

// Blocks while the library connects, which is why it runs on the pool. The callback can already
// fire inside BASS_StreamCreateURL, so the handler has to be complete and connected before this
// call. BASS_STREAM_STATUS also sends the server's header lines to the callback; without a handler
// the reported HTTP status stays 0.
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

// Closes a creation on the renderer thread: the stream goes to its next owner or is deleted, then
// the request is answered, and last comes a purge that had to wait.
void StreamFactoryCache::initStreamFinished() {
    auto* watcher = dynamic_cast<QFutureWatcher<QString>*>(sender());
    if (!watcher) {
        VORLYN_LOG(Logging::Warning, "AudioStreamFactoryCache").setEventName(QStringLiteral("nullSender"));
        return;
    }
    const QString key = watcher->result();
    const auto it = m_pendingCreates.find(key);
    // The key alone is not enough. If its entry now belongs to another creation, the watcher
    // differs, and this late result must not be taken for that one's outcome.
    if (it == m_pendingCreates.end() || it->second.watcher.get() != watcher) {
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
    // The watcher is the sender of the signal being handled, so destroying it with the entry would
    // pull it away under its own emit. It is released from the entry and deleted from the event
    // loop.
    it->second.watcher.release()->deleteLater();
    m_pendingCreates.erase(it);
    const Origin origin = fromFileCache ? CacheFile : originForSource(source);

    if (errorCode == 0) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("initStreamFinishedSuccess"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        // A stream with a download entry stays owned by that entry until finishDownload(). One
        // without, such as a local file or a network stream that is not stored, has no further
        // step to wait for and enters the memory cache now.
        if (!m_pendingDownloads.count(key)) {
            VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
                .setEventName(QStringLiteral("initStreamFinishedAddLocalToMem"))
                .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
            addStreamToMemCache(stream);
        }
        emit streamReady(source, key, stream, origin);
        // Looked up after the signal, since a handler may have purged the download by then.
        const auto download = m_pendingDownloads.find(key);
        // The erase stands first so that the early-end mark is cleared even when the download is
        // gone; a leftover mark would end the next download of this key too soon.
        if (m_downloadsEndedEarly.erase(key) && download != m_pendingDownloads.end()) finishDownload(download);
    } else {
        m_downloadsEndedEarly.erase(key);
        uint httpStatus = 0;
        const auto download = m_pendingDownloads.find(key);
        if (download != m_pendingDownloads.end()) {
            if (download->second.handler) {
                // Read before destroyDownload(), which deletes the handler that holds it.
                httpStatus = download->second.handler->getHttpStatus();
                VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
                    .setEventName(QStringLiteral("initNetStreamFinishedError"))
                    .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
                    .addMetadata(QStringLiteral("httpStatus"), httpStatus)
                    .addMetadata(QStringLiteral("error"), errorCode);
            }
            // Deletes the stream together with the handler, hence the separate delete in the other
            // branch, where no download entry owns it.
            destroyDownload(download);
        } else {
            VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache")
                .setEventName(QStringLiteral("initLocalStreamFinishedError"))
                .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
                .addMetadata(QStringLiteral("error"), errorCode);
            delete stream;
        }
        // Also deletes a cached file that failed to open, so the next request goes to the source.
        m_fileCache.remove(key);
        // Emitted once stream, download and cached file are gone, so a handler that retries at
        // once finds nothing left of the failed attempt.
        emit streamRequestError(source, key, errorCode, httpStatus, origin);
    }
    // If a purge was asked for during the open, the stream is still announced first and removed
    // here, unless the signal's handler has locked it.
    runDeferredPurge(key);
}

void StreamFactoryCache::downloadFinished() {
    // The handler is found among the running downloads by identity before it is used: one purged
    // meanwhile is gone, and its queued signal must not reach it.
    const QObject* from = sender();
    auto it = m_pendingDownloads.begin();
    while (it != m_pendingDownloads.end() && (!from || it->second.handler != from)) ++it;
    if (!from) {
        VORLYN_LOG(Logging::Warning, "AudioStreamFactoryCache").setEventName(QStringLiteral("nullSender"));
        return;
    }
    if (it == m_pendingDownloads.end()) {
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("orphanedDownloadComplete"));
        return;
    }
    if (m_pendingCreates.count(it->first)) {
        // A short body can end before the open is answered; its end is handled after the answer.
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("downloadEndedBeforeOpen"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(it->first));
        // initStreamFinished() takes the key out again, and on success finishes the download at
        // that point.
        m_downloadsEndedEarly.insert(it->first);
        return;
    }
    finishDownload(it);
}

// Settles a download that has ended. On success the stream goes to the memory cache and the file
// to the file cache; on failure both are deleted. A locked stream is left alone either way: it
// stays with the lock, and lockStream() decides about it later.
void StreamFactoryCache::finishDownload(std::map<QString, PendingDownload>::iterator it) {
    const QString key = it->first;
    Stream* stream = it->second.stream;
    DownloadHandler* handler = it->second.handler;
    handler->close();

    // The stream's `downloaded` reaches the page synchronously; a purge from there waits.
    m_finishingDownloads.insert(key);
    const bool complete = stream->handleDownloaded();
    m_finishingDownloads.erase(key);
    // Both conditions are needed. The whole body may have arrived while a write to disk failed,
    // and such a file must not enter the file cache.
    const bool success = complete && !handler->hasWriteFailed();

    if (success) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("downloadFinishedSuccess"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        if (stream != m_lockedStream) {
            VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("streamNotLocked"));
            // A refusal means that another stream already holds the key. The download entry is
            // about to go, so this one would be left without an owner.
            if (!addStreamToMemCache(stream)) delete stream;
        }
        const QString file = handler->getFileName();
        m_fileCache.insert(key, file);
        const FileCache::Entry* cached = m_fileCache.peek(key);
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
        if (stream != m_lockedStream) {
            VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("deleteUnlockedStream"));
            delete stream;
        }
        handler->remove();
    }
    delete handler;
    // Erased by the saved key. Only from here on does lockStream() treat a stream that is still
    // locked as no longer downloading, and move it to the memory cache when it is unlocked.
    m_pendingDownloads.erase(key);
    runDeferredPurge(key);
}

// The stream goes first: deleting it frees the channel, after which the library no longer calls
// into the handler. The other way round, a late data block could reach a deleted handler. The
// iterator is invalid afterwards.
void StreamFactoryCache::destroyDownload(std::map<QString, PendingDownload>::iterator entry) {
    delete entry->second.stream;
    if (DownloadHandler* handler = entry->second.handler) {
        handler->remove();
        delete handler;
    }
    m_pendingDownloads.erase(entry);
}

void StreamFactoryCache::shutdown() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache");
    releaseAll();
}

// The order carries the clean-up. Unlocking first hands the locked stream to the memory cache or
// back to its download, so one of the later steps deletes it. Creations are waited for before
// downloads are destroyed, because a pool task may still be using its handler.
void StreamFactoryCache::releaseAll() {
    lockStream(nullptr);
    clearMem();
    while (!m_pendingCreates.empty()) {
        const auto it = m_pendingCreates.begin();
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("blockingOnPendingCreate"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(it->first));
        // A task not started yet runs here; a running network open ends within the library's
        // network time-outs.
        it->second.watcher->waitForFinished();
        // A stream that also has a download entry is deleted by the loop below; deleting it here
        // as well would free it twice.
        if (!m_pendingDownloads.count(it->first)) delete it->second.stream;
        m_pendingCreates.erase(it);
    }
    while (!m_pendingDownloads.empty()) {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("deletingPendingDownload"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(m_pendingDownloads.begin()->first));
        destroyDownload(m_pendingDownloads.begin());
    }
    // A key left in either set would act on a later stream that happens to use the same key.
    m_deferredPurges.clear();
    m_downloadsEndedEarly.clear();
}

// True means the cache owns the stream, also when it was there already. False means that another
// stream has the key and the caller still owns this one and must delete it or keep it.
bool StreamFactoryCache::addStreamToMemCache(Stream* stream) {
    VORLYN_LOG(Logging::Trace, "AudioStreamFactoryCache")
        << "source " << stream->getSource() << ", key " << stream->getKey() << ", handle " << stream->getHandle();
    QString key = stream->getKey();
    if (key.isEmpty()) {
        VORLYN_LOG(Logging::Warning, "AudioStreamFactoryCache").setEventName(QStringLiteral("noKeyForStream"));
        key = stream->getSource();
    }
    // Checked beforehand because QCache::insert() deletes the object already stored under a key;
    // inserting the same stream again would leave the cache with a dangling pointer.
    if (m_memCache.contains(key)) {
        if (m_memCache.object(key) == stream) return true;
        VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("doubledAddToMemCache"));
        return false;
    }
    // May delete other streams at once: at capacity 2 with two streams inside, a third pushes out
    // the one used least recently.
    m_memCache.insert(key, stream, 1);
    return true;
}

// With `out` given, object() also marks the stream as recently used and so delays its eviction; a
// plain question with null does not. The cache keeps ownership in both cases.
bool StreamFactoryCache::streamInMemCache(const QString& key, Stream** out) {
    if (key.isEmpty() || !m_memCache.contains(key)) return false;
    if (out) *out = m_memCache.object(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("streamFound"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    return true;
}

// Moves the lock to `stream`, or clears it for null. While locked, a stream is not in the memory
// cache, so neither eviction nor clearMem() can delete it under the player. With capacity 2, A
// locked and B and C cached, locking B takes B out and puts A in, so nothing is evicted.
void StreamFactoryCache::lockStream(Stream* stream) {
    Stream* newLock = nullptr;
    if (stream) {
        const QString key = stream->getKey();
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("locking"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache")
            << "source " << stream->getSource() << ", key " << key << ", handle " << stream->getHandle();
        if (!key.isEmpty() && m_memCache.contains(key) && m_memCache.object(key) == stream) {
            // take() removes the stream without deleting it; remove() would destroy the one about
            // to be played.
            m_memCache.take(key);
        } else if (downloadEntryOf(stream) == m_pendingDownloads.end()) {
            VORLYN_LOG(Logging::Error, "AudioStreamFactoryCache").setEventName(QStringLiteral("lockUnknownStream"));
            // The previous lock stays in place. Locking a stream again that is already locked and
            // no longer downloading also ends here, since it is in neither place, and it remains
            // locked.
            return;
        }
        newLock = stream;
    } else {
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("nullClearingLock"));
    }
    Stream* old = m_lockedStream;
    // Set before the old stream goes back to the cache, so the locked stream and the cached ones
    // stay apart.
    m_lockedStream = newLock;
    if (!old) {
        VORLYN_LOG(Logging::Debug, "AudioStreamFactoryCache") << "No locked stream";
    } else if (old == newLock) {
        // Locked again while it downloads: it stays with its download entry and the lock.
    } else if (downloadEntryOf(old) == m_pendingDownloads.end()) {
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

// Counts what can be played now or read from disk: the lock, both caches and open downloads.
// Streams still opening and HLS files still initialising do not count.
bool StreamFactoryCache::isCached(const QString& key) {
    if (m_lockedStream && m_lockedStream->getKey() == key) return true;
    if (streamInMemCache(key, nullptr)) return true;
    if (m_fileCache.contains(key)) return true;
    return streamPendingDownload(key, nullptr);
}

// The result is the key itself, not a path, or an empty string if nothing is cached.
QString StreamFactoryCache::getCachedSrc(const QString& key) {
    const bool cached = isCached(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(cached ? QStringLiteral("cacheHit") : QStringLiteral("cacheMiss"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    return cached ? key : QString();
}

// Deletes the cached streams. The locked stream and those still downloading are held elsewhere and
// survive.
void StreamFactoryCache::clearMem() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("clearMem"));
    m_memCache.clear();
}

void StreamFactoryCache::clearFile() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("clearFile"));
    m_fileCache.clear();
}

void StreamFactoryCache::clearAll() {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache").setEventName(QStringLiteral("clearAll"));
    clearMem();
    clearFile();
}

// Drops a running download and a pending HLS initialisation as well, but the result speaks only of
// the memory cache: it is false when just one of those two was found.
bool StreamFactoryCache::purgeMem(const QString& key) {
    purgePendingDownload(key);
    for (auto it = m_pendingHLSInits.begin(); it != m_pendingHLSInits.end(); ++it) {
        if (it->second.key != key) continue;
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("pendingHLSInit"))
            .addMetadata(QStringLiteral("isCached"), true)
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        // The file ends with its last holder; a signal it still sends finds no entry.
        m_pendingHLSInits.erase(it);
        // One match is enough, as requestStream() starts no second initialisation for a pending
        // key. The loop could not go on anyway, because the erase has invalidated its iterator.
        break;
    }
    const bool cached = m_memCache.contains(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(cached ? QStringLiteral("memCacheHit") : QStringLiteral("purgeMem"))
        .addMetadata(QStringLiteral("isCached"), cached)
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    if (cached) m_memCache.remove(key);
    return cached;
}

bool StreamFactoryCache::purgeFile(const QString& key) {
    const bool cached = m_fileCache.contains(key);
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("purgeFile"))
        .addMetadata(QStringLiteral("isCached"), cached)
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    if (cached) m_fileCache.remove(key);
    return cached;
}

// The state is taken before anything is removed, so true means "was cached". That includes a
// locked stream, which the purge leaves in place.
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

// Ends a download and deletes its stream, handler and partial file, or puts this off while other
// code still holds pointers to them. Without a download for the key it does nothing.
void StreamFactoryCache::purgePendingDownload(const QString& key) {
    if (m_pendingCreates.count(key) || m_finishingDownloads.count(key)) {
        // The pool task or the download's end is still using the stream and its handler.
        VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
            .setEventName(QStringLiteral("purgeDeferred"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
        // Picked up by runDeferredPurge() at the end of initStreamFinished() or finishDownload().
        // Repeated purges of one key collapse into one.
        m_deferredPurges.insert(key);
        return;
    }
    const auto it = m_pendingDownloads.find(key);
    if (it == m_pendingDownloads.end()) return;
    if (it->second.stream && it->second.stream == m_lockedStream) {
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

// Tries both places, because the stream may have moved since the purge was asked for. A local file
// purged while opening, for instance, has entered the memory cache by now, whereas a network
// stream is still among the downloads.
void StreamFactoryCache::runDeferredPurge(const QString& key) {
    if (!m_deferredPurges.erase(key)) return;
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("deferredPurge"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    purgePendingDownload(key);
    // The memory cache never holds the locked stream.
    m_memCache.remove(key);
}

// createPendingDownloadEntry() reads the value when it builds a handler, so it applies to
// downloads started from now on; nothing is passed on to running ones here.
void StreamFactoryCache::setTimeUpdateInterval(uint value) {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("setTimeUpdateInterval"))
        .addMetadata(QStringLiteral("value"), value);
    m_timeUpdateInterval = value;
}

// A size below 2 is ignored and the old limit stays. Shrinking deletes streams at once: with five
// cached and a new size of 3, the two least recently used go.
void StreamFactoryCache::setMemCacheSize(int size) {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("setMemCacheSize"))
        .addMetadata(QStringLiteral("size"), size);
    if (size >= kMinMemCacheSize) m_memCache.setMaxCost(size);
}

// The index is written straight after the limit changes, rather than waiting for the next finished
// download.
void StreamFactoryCache::setFileCacheSize(quint64 size) {
    VORLYN_LOG(Logging::Info, "AudioStreamFactoryCache")
        .setEventName(QStringLiteral("setFileCacheSize"))
        .addMetadata(QStringLiteral("size"), size);
    m_fileCache.setMaxSize(size);
    saveIndex();
}

}  // namespace Audio
}  // namespace Vorlyn
