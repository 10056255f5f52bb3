/*
 * Keeps album art in two layers: memory entries with the encoded original and the sizes made from
 * it, and an artwork folder with originals alone, found through an index. An intercepted request
 * is answered from memory when a fitting encoding is ready and otherwise goes to a fetching
 * handler; get() also tries the folder, and add() feeds both layers. Messages and prefetchArtUrl()
 * bring pictures in before a page asks for them. m_mutex covers the memory cache, the index, the
 * staged paths and the pending prefetches, and is released before a picture is decoded, scaled,
 * read or written.
 */
#include "content/ImageCache.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QThreadPool>
#include <QUrlQuery>

#include <algorithm>

#include "Util/src/CodeUnitHash.h"
#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "content/AddLocalAlbumArtTasks.h"
#include "content/ArtDecoder.h"
#include "content/BufferResourceHandler.h"
#include "content/ImageResourceHandler.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/TextConversion.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequest.h"
#include "net/URLRequestUtil.h"
#include "platform/cef/cef_task.h"
#include "platform/cef/cef_url.h"

namespace Vorlyn {
namespace Image {

namespace {

const char kKeyItem[] = "vorlyn-cache-key";

// Guards g_instance alone. The pointer holds no reference, so a user copies it into a CefRefPtr
// while it has this lock.
std::mutex g_instanceMutex;
Cache* g_instance = nullptr;

void logUrlFailure(const char* event, const std::wstring& url) {
    VORLYN_LOG(Logging::Error, "Image_Cache")
        .setEventName(QString::fromLatin1(event))
        .addMetadata(QStringLiteral("url"), logExcerpt(QString::fromStdWString(url)));
}

bool parseUrl(const std::wstring& url, CefURLParts& parts) {
    if (CefParseURL(CefString(url), parts))
        return true;
    logUrlFailure("unableToParseURL", url);
    return false;
}

// The URL built from `parts` alone (their full text is dropped); `url` unchanged when the engine
// cannot build one, so a caller never hands the page an empty address.
std::wstring rebuildUrl(CefURLParts& parts, const std::wstring& url) {
    // CefCreateURL builds from a non-empty spec in preference to the separate parts, so an edited
    // path or query would be lost if the spec stayed.
    parts.spec.clear();
    CefString rebuilt;
    if (CefCreateURL(parts, rebuilt))
        return rebuilt.ToWString();
    logUrlFailure("unableToBuildURL", url);
    return url;
}

QString ownSizeKey(const CachedImage& image) { return Cache::sizeKey(image.size.width(), image.size.height()); }

// The encoding of `image` that answers `width` x `height` without decoding: the picture's own when
// it is served as it is, else the one made earlier for that size; false when there is none yet.
bool readyEncoding(const CachedImage& image, int width, int height, QByteArray& bytes) {
    // For a 600x600 picture, a request for 900x900 finds the original under "600x600", while one
    // for 300x300 looks under "300x300" and fails until that size has been made.
    const bool asItIs = Cache::renditionSize(image.size, width, height) == image.size;
    const auto found = image.encodings.constFind(asItIs ? ownSizeKey(image) : Cache::sizeKey(width, height));
    // An encoding that failed may have been stored as empty bytes; it counts as missing, so
    // getFromMemory() tries to make it again.
    if (found == image.encodings.constEnd() || found.value().isEmpty())
        return false;
    bytes = found.value();
    return true;
}

QString q(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// The bytes of every encoding held, which is the unit of the memory cache's limit. Each size added
// to an entry raises its cost, so the entry has to be stored again through store() to be counted
// rightly.
int CachedImage::cost() const {
    int total = 0;
    for (const QByteArray& bytes : encodings)
        total += bytes.size();
    return total;
}

Cache::Cache(const QString& folder, const QString& stagingFolder)
    : m_folder(folder.isEmpty() ? Storage::GetArtworkCacheLocation() : folder),
      m_stagingFolder(stagingFolder.isEmpty() ? Storage::GetArtworkCacheStagingLocation() : stagingFolder),
      m_memory(kMaxMemoryCost),
      m_index(m_folder) {
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        g_instance = this;
    }
    VORLYN_LOG(Logging::Debug, "Image_Cache") << "Starting pre-population of album art cache";
    QElapsedTimer timer;
    timer.start();
    if (!m_folder.isEmpty())
        m_index.load(indexPath());
    // The artwork folder grows only by adds and shrinks only by purges: nothing is evicted by size.
    m_index.setMaxSize(~0ull);
    // Without a folder m_saver stays null: dropFile() tests for that, and add() returns before it
    // would use it. The snapshot runs on the saver's thread, so it has to take m_mutex itself.
    if (!m_folder.isEmpty())
        m_saver = std::make_unique<ArtIndexSaver>(indexPath(), [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_index.snapshot();
        });
    const qint64 elapsed = timer.elapsed();
    const int count = m_index.count();
    VORLYN_LOG(Logging::Debug, "Image_Cache") << "Time to read and memorize (not cache) " << elapsed
                                              << " items: " << count << "ms, avg: " << (count ? elapsed / count : elapsed)
                                              << " ms";
    VORLYN_LOG(Logging::Info, "Image_Cache")
        .setEventName(QStringLiteral("numberOfArtCacheFiles"))
        .addMetadata(QStringLiteral("count"), count);
    VORLYN_LOG(Logging::Info, "Image_Cache")
        .setEventName(QStringLiteral("artCacheTotalFileSize"))
        .addMetadata(QStringLiteral("bytes"), static_cast<qulonglong>(m_index.currentSize()));
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

Cache::~Cache() {
    VORLYN_LOG(Logging::Debug, "Image_Cache");
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // A cache constructed later has put its own pointer here, and the end of an older one must not
    // clear it.
    if (g_instance == this)
        g_instance = nullptr;
}

QString Cache::indexPath() const { return m_folder + QLatin1String("/albumArt.ini"); }

// Claims a request of any scheme that carries a cache key, but one with only a width must be http
// or https; both pass the test for "http". Other requests are left alone.
bool Cache::handlesRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request) {
    if (!request)
        return false;
    const QUrl url(toQString(request->GetURL()));
    const QUrlQuery query(url);
    return query.hasQueryItem(QStringLiteral("vorlyn-cache-key")) ||
           (url.scheme().startsWith(QLatin1String("http")) && query.hasQueryItem(QStringLiteral("vorlyn-width")));
}

// Looks in memory only and never decodes, reads a file or scales, so the engine's thread is not
// held up. Whatever is not ready in the wanted size is left to the fetching handler.
CefRefPtr<CefResourceHandler> Cache::getResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                        CefRefPtr<CefRequest> request) {
    const std::wstring asked = request->GetURL().ToWString();
    VORLYN_LOG(Logging::Debug, "Image_Cache") << "Album Art Cache intercepted URL: " << logExcerpt(q(asked));
    const QUrl url(q(asked));
    QString key = cacheKeyFromUrl(url);
    if (key.isEmpty()) {
        // The tags go before the key is made, so addresses that differ only in the tag removed
        // share one key. Width and height are still read from the address as it was asked.
        const std::wstring stripped = stripImageServiceTags(asked);
        key = q(generateTempCacheKey(stripped));
        // The fetching handler finds the key in the URL it is given.
        request->SetURL(addCacheKeyToUrl(stripped, key.toStdWString()));
    }
    const int width = sizeFromUrl(url, "vorlyn-width");
    const int height = sizeFromUrl(url, "vorlyn-height");
    for (const QString& tried : servingKeys(key)) {
        QByteArray bytes;
        QString mimeType;
        if (getEncoded(tried, width, height, bytes, mimeType)) {
            CefResponse::HeaderMap headers;
            headers.emplace("Cache-Control", kCacheControl);
            return new BufferResourceHandler(toCefString(tried), 200, "OK", toCefString(mimeType), headers, bytes);
        }
    }
    return ResourceHandler::create(request, this);
}

// Memory comes first because a hit there needs no file. A picture found on disk is put into memory
// by getFromDisk(), so the next call for it can end at the first step.
bool Cache::get(const QString& key, int width, int height, QByteArray& bytes, QString& mimeType) {
    return getFromMemory(key, width, height, bytes, mimeType) || getFromDisk(key, width, height, bytes, mimeType);
}

bool Cache::getEncoded(const QString& key, int width, int height, QByteArray& bytes, QString& mimeType) {
    CachedImage entry;
    if (!copyFromMemory(key, entry) || !readyEncoding(entry, width, height, bytes))
        return false;
    mimeType = entry.mimeType;
    return true;
}

// Hands out a copy because the held object belongs to the memory cache, and an insert on another
// thread may delete it as soon as the lock is released. The copy is cheap: QByteArray shares its
// data until one side changes it.
bool Cache::copyFromMemory(const QString& key, CachedImage& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const CachedImage* held = m_memory.object(key);
    if (!held)
        return false;
    entry = *held;
    return true;
}

// A size not yet made is scaled from the original encoding, which each entry keeps under its own
// size, and never from a smaller rendition. The lock is free meanwhile.
bool Cache::getFromMemory(const QString& key, int width, int height, QByteArray& bytes, QString& mimeType) {
    CachedImage entry;
    if (!copyFromMemory(key, entry))
        return false;
    mimeType = entry.mimeType;
    if (readyEncoding(entry, width, height, bytes))
        return true;
    bytes = scaleAndEncode(decodeArt(entry.encodings.value(ownSizeKey(entry))), entry.mimeType, width, height);
    if (!bytes.isEmpty()) {
        // store() replaces the whole entry, so the new size is added to the copy, which still
        // carries the original and the sizes made earlier.
        entry.encodings.insert(sizeKey(width, height), bytes);
        store(key, entry);
    }
    return !bytes.isEmpty();
}

// Finds the file through the index, checks that it decodes, and puts the original and the wanted
// size into memory. A file that is missing or does not decode loses its index entry, so that add()
// accepts the key again; one that merely cannot be opened keeps it.
bool Cache::getFromDisk(const QString& key, int width, int height, QByteArray& bytes, QString& mimeType) {
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        path = m_index.get(key);
    }
    // Only the file name of the indexed path is used, so the picture is read from m_folder
    // whatever directory the index recorded.
    const QString fileName = QFileInfo(path).fileName();
    QFile file(m_folder + QLatin1Char('/') + fileName);
    if (fileName.isEmpty() || !file.exists()) {
        // A file gone from under its entry: the key can be stored again.
        if (!path.isEmpty())
            dropFile(key, QString());
        return false;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte past the bound is enough for the decoder to refuse a file that is too large.
    const QByteArray stored = file.read(kMaxArtBytes + 1);
    const QImage image = decodeArt(stored);
    if (image.isNull()) {
        // A damaged file (a download cut short, stored before such pictures were refused) would be
        // held for good: dropped, the key is fetched and stored again.
        VORLYN_LOG(Logging::Warning, "Image_Cache")
            .setEventName(QStringLiteral("artCacheFileUndecodable"))
            .addMetadata(QStringLiteral("key"), logExcerpt(key));
        dropFile(key, fileName);
        return false;
    }
    mimeType = mimeTypeForExtension(QFileInfo(fileName).suffix());
    CachedImage entry;
    entry.mimeType = mimeType;
    entry.size = image.size();
    entry.encodings.insert(ownSizeKey(entry), stored);
    if (renditionSize(image.size(), width, height) != image.size()) {
        // A failed encode leaves `bytes` empty and the call returns false, but the original is
        // still stored in memory, so a later request can scale it without the file.
        bytes = scaleAndEncode(image, mimeType, width, height);
        entry.encodings.insert(sizeKey(width, height), bytes);
    } else {
        bytes = stored;
    }
    store(key, entry);
    return !bytes.isEmpty();
}

// `fileName` is empty when the file is already gone. The file is removed before the entry: while
// the entry stands, contains() keeps add() from writing a new file under this key, which the
// removal would then delete.
void Cache::dropFile(const QString& key, const QString& fileName) {
    if (!fileName.isEmpty())
        QFile::remove(m_folder + QLatin1Char('/') + fileName);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_index.remove(key);
    }
    if (m_saver)
        m_saver->changed();
}

void Cache::store(const QString& key, const CachedImage& image) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The memory cache owns the new object and deletes it on eviction, on replacement, or at once
    // if its cost is above the whole limit, so the pointer must not be kept. The cost is at least
    // 1, so that an entry without bytes still counts.
    m_memory.insert(key, new CachedImage(image), std::max(1, image.cost()));
}

// Goes from the cheap refusals to the costly steps: type and key are checked before the decode,
// and the decode has to succeed before anything is stored. A key already held keeps its picture,
// so a replacement needs remove() first. Callers should be on a thread that may decode and write
// files.
void Cache::add(const QByteArray& bytes, const QString& mimeType, const QString& key, int width, int height,
                const QUrl& url) {
    if (url.path().contains(QLatin1String("no-image")) || !isSupportedImageType(mimeType) || contains(key))
        return;
    const QImage image = decodeArt(bytes);
    if (image.isNull()) {
        VORLYN_LOG(Logging::Error, "Image_Cache").setEventName(QStringLiteral("Unable to Create QImage"))
            << " url : " << logExcerpt(url.toString());
        return;
    }
    CachedImage entry;
    entry.mimeType = mimeType;
    entry.size = image.size();
    entry.encodings.insert(ownSizeKey(entry), bytes);
    if (renditionSize(image.size(), width, height) != image.size())
        entry.encodings.insert(sizeKey(width, height), scaleAndEncode(image, mimeType, width, height));
    // Memory comes before the disk checks, so a picture whose key or path cannot become a file, or
    // whose write fails, can still be served from here.
    store(key, entry);
    // Without an artwork folder (the profile's folders were never set up) pictures live in memory.
    if (isTempKey(key) || m_folder.isEmpty())
        return;
    if (!isFileNameKey(key)) {
        VORLYN_LOG(Logging::Warning, "Image_Cache")
            .setEventName(QStringLiteral("artCacheKeyNotAFileName"))
            .addMetadata(QStringLiteral("key"), logExcerpt(key));
        return;
    }
    const QString path = QFileInfo(m_folder + QLatin1Char('/') + key + extensionForMimeType(mimeType)).absoluteFilePath();
    if (path.size() >= kMaxPathLength) {
        VORLYN_LOG(Logging::Info, "Image_Cache")
            .setEventName(QStringLiteral("artCacheFilePathTooLong"))
            .addMetadata(QStringLiteral("size"), path.size());
        VORLYN_LOG(Logging::Debug, "Image_Cache") << "Failed to write image to disk for key " << logExcerpt(key)
                                                  << " because the path length would be too long. mem cached only";
        return;
    }
    if (!writeFile(key, path, bytes))
        return;
    {
        // The entry is made only once the file is written, so a failed write leaves the index
        // without a name for it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_index.insert(key, path);
    }
    // The saver exists here: m_folder is not empty past the return above, and the constructor
    // makes the saver under that same condition.
    m_saver->changed();
}

// Succeeds only when the file opens, takes every byte, is not empty and flushes; the flush brings
// out errors that buffering would hide. Anything less is removed, so a partial picture is not left
// behind as if it were whole.
bool Cache::writeFile(const QString& key, const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && bytes.size() > 0 &&
        file.flush())
        return true;
    file.remove();
    VORLYN_LOG(Logging::Error, "Image_Cache").setEventName(QStringLiteral("artCacheFileWriteFailed"));
    VORLYN_LOG(Logging::Debug, "Image_Cache") << "Failed to write image to disk for key " << logExcerpt(key);
    return false;
}

// Memory and index are cleared under one lock, so contains() never sees the key gone from one and
// still held by the other. A key that is no file name ends there, since add() writes no file for
// such a key.
void Cache::remove(const QString& key) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_memory.remove(key);
        m_index.remove(key);
    }
    if (!isFileNameKey(key) || m_folder.isEmpty())
        return;
    // Only the names this cache writes: a key is never a pattern that could reach other files.
    for (const char* extension : {".jpg", ".png"}) {
        QFile file(m_folder + QLatin1Char('/') + key + QLatin1String(extension));
        if (file.exists() && !file.remove()) {
            VORLYN_LOG(Logging::Error, "Image_Cache").setEventName(QStringLiteral("artCacheRemoveFailed"));
            VORLYN_LOG(Logging::Debug, "Image_Cache") << "Failed to remove album art on disk for key " << logExcerpt(key);
        }
    }
}

// True for an index entry even if its file has vanished, until getFromDisk() notices and drops it.
// A prefetch still under way does not count as held.
bool Cache::contains(const QString& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_memory.contains(key) || m_index.contains(key);
}

// Adds at the end, and takeNextStagedPath() takes from the front, so paths leave in the order they
// came. Duplicates are not looked for: a path staged twice stands in the queue twice.
void Cache::addStagedPath(const QString& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stagedPaths.append(path);
}

// An empty string means that the queue is empty. Looking and taking happen under one lock, so two
// callers cannot get the same entry.
QString Cache::takeNextStagedPath() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stagedPaths.isEmpty() ? QString() : m_stagedPaths.takeFirst();
}

int Cache::memoryCost() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_memory.totalCost();
}

size_t Cache::pendingPrefetches() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

void Cache::prefetchImage(const CefString& url, const std::wstring& key) {
    // A body past the bound is refused as it arrives, not downloaded whole and refused afterwards.
    CefRefPtr<URLRequest> request =
        createURLRequest(createCefRequest(url, 0, "GET"), this, new NoRetryPolicy, kMaxArtBytes);
    if (!request)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The completion callback is given the request and not the key, so the key waits here under
    // the request's id until the request completes or fails.
    m_pending[request->getRequestId()] = PrefetchRequest{request, key};
}

// Makes the key as getResourceHandler() does for an address without one, so a later page load of
// the same path finds the prefetched picture. The reference taken under the lock keeps the cache
// alive for the rest of the call.
void Cache::prefetchArtUrl(const std::wstring& url) {
    CefRefPtr<Cache> cache;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        cache = g_instance;
    }
    if (!cache)
        return;
    const std::wstring stripped = stripImageServiceTags(url);
    const std::wstring key = generateTempCacheKey(stripped);
    if (!cache->contains(q(key)))
        cache->prefetchImage(stripped, key);
}

// Takes the key out of m_pending, so a request is handled once and an unknown id is only logged.
// Decoding and writing then go to a pool thread, where `self` keeps the cache alive until add() is
// done.
void Cache::OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) {
    const std::wstring id = request->getRequestId();
    std::wstring key;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_pending.find(id);
        if (found != m_pending.end()) {
            key = found->second.cacheKey;
            m_pending.erase(found);
        }
    }
    if (key.empty()) {
        VORLYN_LOG(Logging::Error, "Image_Cache").setEventName(QStringLiteral("OnRequestComplete"))
            << " Invalid Request : " << q(id);
        return;
    }
    VORLYN_LOG(Logging::Trace, "Image_Cache").setEventName(QStringLiteral("PreFetchAlbumArtComplete"))
        << "reqId=" << q(id) << " cacheKey=" << logExcerpt(q(key));
    CefRefPtr<CefResponse> response = request->getResponse();
    const QString mimeType = response ? toQString(response->GetMimeType()) : QString();
    // The request's bound keeps the body within kMaxArtBytes.
    const QByteArray bytes(responseData.data(), static_cast<int>(responseData.size()));
    CefRefPtr<Cache> self(this);
    // Width and height of 0 ask for no rendition: only the original is stored, and other sizes are
    // made when they are requested.
    QThreadPool::globalInstance()->start([self, bytes, mimeType, key] { self->add(bytes, mimeType, q(key), 0, 0, QUrl()); });
}

void Cache::OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                           const std::vector<char>&) {
    VORLYN_LOG(Logging::Error, "Image_Cache")
        .setEventName(QStringLiteral("PreFetchAlbumArtFailed"))
        .addMetadata(QStringLiteral("errorCode"), QString::number(static_cast<int>(errorCode)))
        .addMetadata(QStringLiteral("httpStatus"), QString::number(static_cast<int>(httpStatus)));
    std::lock_guard<std::mutex> lock(m_mutex);
    // With its entry gone the key is free for another attempt; nothing here starts one.
    m_pending.erase(request->getRequestId());
}

void Cache::declareMessageCallbacks() {
    registerMessageCallback("CacheArtUrl_Cache", this, &Cache::onCacheArtUrl);
    registerMessageCallback("PurgeArtUrl_Cache", this, &Cache::onPurgeArtUrl);
    registerMessageCallback("LocalArtStaged_Cache", this, &Cache::onLocalArtStaged);
    registerMessageCallback("LocalArtComplete_Cache", this, &Cache::onLocalArtComplete);
}

// Expects a list of dictionaries with "cacheKey" and "url"; an argument of another type is passed
// over and the rest still count.
bool Cache::onCacheArtUrl(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    for (size_t i = 0; arguments && i < arguments->GetSize(); ++i) {
        if (arguments->GetType(static_cast<int>(i)) != VTYPE_DICTIONARY)
            continue;
        CefRefPtr<CefDictionaryValue> item = arguments->GetDictionary(static_cast<int>(i));
        const QString key = toQString(item->GetString("cacheKey"));
        // Two messages may both start a download for a key not yet stored. add() asks contains()
        // again, so a picture that arrives after the first is stored is dropped.
        if (contains(key))
            continue;
        VORLYN_LOG(Logging::Info, "Image_Cache").setEventName(QStringLiteral("prefetchImage")) << logExcerpt(key);
        prefetchImage(item->GetString("url"), key.toStdWString());
    }
    return true;
}

bool Cache::onPurgeArtUrl(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    for (size_t i = 0; arguments && i < arguments->GetSize(); ++i) {
        if (arguments->GetType(static_cast<int>(i)) == VTYPE_DICTIONARY)
            remove(toQString(arguments->GetDictionary(static_cast<int>(i))->GetString("cacheKey")));
    }
    return true;
}

bool Cache::onLocalArtStaged(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    QStringList paths;
    for (size_t i = 0; arguments && i < arguments->GetSize(); ++i) {
        if (arguments->GetType(static_cast<int>(i)) == VTYPE_STRING)
            paths << toQString(arguments->GetString(static_cast<int>(i)));
    }
    CefPostTask(TID_IO, new AddLocalAlbumArtPeriodicTask(this, paths));
    return true;
}

// Reads the staging folder itself instead of the message's arguments, so files left there without
// a message of their own are queued too. Symbolic links are left out of the listing.
bool Cache::onLocalArtComplete(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    QStringList paths;
    for (const QFileInfo& entry : QDir(m_stagingFolder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot))
        paths << entry.absoluteFilePath();
    if (!paths.isEmpty())
        CefPostTask(TID_UI, new AddLocalAlbumArtPeriodicTask(this, paths));
    return true;
}

// Matches parts of the text, so "image/pjpeg" or a type followed by parameters passes. This is
// only a first filter: decodeArt() afterwards judges the bytes by their signature.
bool Cache::isSupportedImageType(const QString& mimeType) {
    const QString type = mimeType.toLower();
    return type.contains(QLatin1String("jpg")) || type.contains(QLatin1String("jpeg")) || type.contains(QLatin1String("png"));
}

QString Cache::mimeTypeForExtension(const QString& suffix) { return toQString(CefGetMimeType(toCefString(suffix))); }

// A type may have several extensions. ".jpg" wins wherever it stands in the list and also serves a
// type without any; otherwise the first one is taken, with the dot put before it.
QString Cache::extensionForMimeType(const QString& mimeType) {
    std::vector<CefString> extensions;
    CefGetExtensionsForMimeType(toCefString(mimeType), extensions);
    if (extensions.empty() || std::find(extensions.begin(), extensions.end(), CefString("jpg")) != extensions.end())
        return QStringLiteral(".jpg");
    return QLatin1Char('.') + toQString(extensions.front());
}

// Empty bytes mean failure, be it a null image or a writer that refused. The target size already
// has the picture's proportions, so ignoring the aspect ratio while scaling distorts nothing
// beyond rounding.
QByteArray Cache::scaleAndEncode(const QImage& image, const QString& mimeType, int width, int height) {
    if (image.isNull())
        return QByteArray();
    const QImage scaled = image.scaled(renditionSize(image.size(), width, height), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The writer wants a format name without a dot, so ".jpg" becomes "jpg".
    QImageWriter writer(&buffer, extensionForMimeType(mimeType).mid(1).toLatin1());
    writer.setQuality(100);
    if (!writer.write(scaled))
        return QByteArray();
    return bytes;
}

// The size actually served: the picture is fitted into the box and never enlarged. 1000x500 in a
// 300x300 box gives 300x150; in 2000x2000 it would grow to 2000x1000, so its own size is returned.
// Callers compare the result with the own size to learn whether scaling is needed.
QSize Cache::renditionSize(const QSize& own, int width, int height) {
    if (!isValidSize(width, height))
        return own;
    // A very flat picture can round down to nothing: 5000x10 in a 100x100 box gives 100x0, which
    // is raised to 100x1.
    const QSize fitted = own.scaled(width, height, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return fitted.width() < own.width() || fitted.height() < own.height() ? fitted : own;
}

QStringList Cache::servingKeys(const QString& key) {
    // Art fetched from the service wins over art taken from the user's files.
    return isLocalKey(key) ? QStringList{stripLocalSuffix(key), key} : QStringList{key};
}

// The key goes before the existing query, because a lookup by name returns the first match: it
// wins over a key already there. With key "tmp_5", the query "a=1" becomes
// "vorlyn-cache-key=tmp_5&a=1".
std::wstring Cache::addCacheKeyToUrl(const std::wstring& url, const std::wstring& key) {
    CefURLParts parts;
    if (!parseUrl(url, parts))
        return url;
    const std::wstring item = L"vorlyn-cache-key=" + key;
    const std::wstring query = parts.query.ToWString();
    parts.query = query.empty() ? item : item + L"&" + query;
    return rebuildUrl(parts, url);
}

std::wstring Cache::stripImageServiceTags(const std::wstring& url) {
    if (url.empty())
        return url;
    CefURLParts parts;
    if (!parseUrl(url, parts))
        return url;
    std::wstring path = parts.path.ToWString();
    const size_t tagEnd = path.rfind(L"_.");
    const size_t tagStart = path.rfind(L"._");
    // A last "_." before the last "._" closes no tag: such a path keeps its text.
    if (tagEnd != std::wstring::npos && tagStart != std::wstring::npos && tagEnd > tagStart) {
        // In "/a._SX300_.jpg" the tag starts at 2 and its closing "_." is at 9, so 9 - 2 + 1 = 8
        // characters go and "/a.jpg" remains; the dot after the tag is kept for the suffix.
        path.erase(tagStart, tagEnd - tagStart + 1);
        parts.path = path;
    }
    return rebuildUrl(parts, url);
}

// Only the path is hashed, so addresses that differ in their query, such as the width asked for,
// share one picture. An address that cannot be parsed is hashed whole.
std::wstring Cache::generateTempCacheKey(const std::wstring& url) {
    CefURLParts parts;
    const std::wstring hashed = parseUrl(url, parts) ? parts.path.ToWString() : url;
    return L"tmp_" + std::to_wstring(codeUnitHash(hashed));
}

// Empty when the address carries no key, which getResourceHandler() takes as the sign to make one.
// Percent escapes are decoded, so "a%20b" is looked up as "a b".
QString Cache::cacheKeyFromUrl(const QUrl& url) {
    return QUrlQuery(url).queryItemValue(QLatin1String(kKeyItem), QUrl::FullyDecoded);
}

// A missing item and one that is not wholly a decimal number, such as "300px", both give 0.
int Cache::sizeFromUrl(const QUrl& url, const char* name) {
    bool ok = false;
    const int value = QUrlQuery(url).queryItemValue(QLatin1String(name), QUrl::FullyDecoded).toInt(&ok, 10);
    return ok ? value : 0;
}

QString Cache::stripLocalSuffix(const QString& key) {
    if (!isLocalKey(key))
        return key;
    QString stripped = key;
    return stripped.remove(QLatin1String("-local"));
}

// Renditions are filed under the box asked for and not the size that came out: a 1000x500 picture
// fitted into 300x300 is 300x150 but is kept as "300x300", so the same request finds it again.
QString Cache::sizeKey(int width, int height) {
    return isValidSize(width, height) ? QStringLiteral("%1x%2").arg(width).arg(height) : QString();
}

// Decides whether a key may become part of a path in the artwork folder: separators, "..", control
// characters and wildcard characters are refused, so "a/b" fails and "cover-1" passes. A refused
// key costs only the copy on disk, since add() has stored the picture in memory by then.
bool Cache::isFileNameKey(const QString& key) {
    if (key.isEmpty() || key.contains(QLatin1String("..")))
        return false;
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\') ||
            c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            return false;
    }
    return true;
}

}  // namespace Image
}  // namespace Vorlyn
