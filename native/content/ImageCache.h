#pragma once
// The album-art cache of the browser process. The page shows art through ordinary image URLs that
// carry a cache key ("vorlyn-cache-key") and a wanted size ("vorlyn-width", "vorlyn-height"); the
// cache takes those loads (handlesRequest) and answers them from a memory cache of encoded
// pictures, from picture files in the "Artwork Cache" folder (indexed in "albumArt.ini"), or on a
// miss through a handler that fetches, scales and stores the picture (ImageResourceHandler.h). It
// also prefetches art, drops art on request, and takes art the media library staged from the
// user's files.
//
// Keys: a given key; a temporary key "tmp_<hash of the URL's path>" for pictures kept in memory
// only; a local key "<base name>-local" for art from the user's files. A key becomes a file name
// only when it holds no path separator, "..", wildcard or control character; other keys stay in
// memory. Size keys ("300x300") name the encodings of one picture, never a cache entry.
// Memory: at most 134,217,728 bytes of encoded pictures, least recently used evicted first; an
// entry costs the bytes it holds.
// Sizes: a picture is scaled down to fit the size asked, never up: a size at or above its own gets
// the picture as it is, so a URL cannot make the cache build a picture larger than it holds.
// Decoding takes PNG and JPEG only (ArtDecoder.h).
//
// Process messages (UI thread): "CacheArtUrl_Cache" (dictionaries {"url", "cacheKey"}: prefetch
// what is not held), "PurgeArtUrl_Cache" (dictionaries {"cacheKey"}: remove), "LocalArtStaged_Cache"
// (staged file paths: add them one every 2 seconds) and "LocalArtComplete_Cache" (add what the
// staging folder holds). An argument of the wrong type is skipped.
// Records: component "Image_Cache". Failures are logged; nothing throws.
// Thread: any. The stores (memory cache, index, staged paths, pending prefetches) are used under
// one lock; decoding, scaling and picture file I/O happen outside it. The index file is written by
// an ArtIndexSaver on a thread of its own, saves that come faster than the disk should take them
// coalesced; the cache's end writes what is pending. get and add decode, scale and
// touch files: they run on the toolkit's thread pool, never on the engine's IO thread, whose
// waits would hold every load of the browser. The static URL helpers need no cache object.

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Util/src/FileCache.h"
#include "app/ResourceHandlerFactory.h"
#include "content/ArtIndexSaver.h"
#include "ipc/ProcessMessageHandler.h"
#include "net/URLRequestClient.h"

namespace Vorlyn {
namespace Image {

// One picture in memory: the MIME type it was added under (or that its file suffix names), its own
// size, and its encodings by size key: the bytes as received under the picture's own size, scaled
// copies under the sizes asked for.
struct CachedImage {
    QString mimeType;
    QSize size;
    QHash<QString, QByteArray> encodings;

    // The bytes held, which is what the entry costs.
    int cost() const;
};

struct PrefetchRequest {
    CefRefPtr<URLRequest> request;
    std::wstring cacheKey;
};

class Cache : public ResourceHandlerFactory, public ProcessMessageHandler, public URLRequestClient {
public:
    static constexpr int kMaxMemoryCost = 0x8000000;
    // What served art says of its life, a year (365 days, 5 hours, 48 minutes and 46 seconds):
    // art under a key never changes.
    static constexpr char kCacheControl[] = "max-age=31556926";
    // Absolute picture paths this long or longer are not written: the memory entry is all there is.
    static constexpr int kMaxPathLength = 260;

    // The artwork folder and its staging folder (by default the profile's; without a folder,
    // pictures live in memory only); loads the index and registers for the cache's messages.
    // Becomes the process's instance for prefetchArtUrl.
    Cache(const QString& folder = QString(), const QString& stagingFolder = QString());
    ~Cache() override;

    // True when the URL carries the query item "vorlyn-cache-key", or its scheme begins with
    // "http" and it carries "vorlyn-width".
    bool handlesRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request) override;
    // A handler serving the held picture (its plain key before its local key) when memory holds
    // it ready at the size asked, else one that makes it ready or fetches it off this thread. A
    // request without a key is rewritten to carry its temporary key.
    CefRefPtr<CefResourceHandler> getResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request) override;

    // The picture of `key` at `width` x `height` (as it is without a valid size, or for a size not
    // below its own), from memory, else from its file; false when neither holds it. A file that
    // does not decode is dropped. Decodes and scales: call it off the IO thread.
    bool get(const QString& key, int width, int height, QByteArray& bytes, QString& mimeType);
    // As get, from memory only and only when an encoding answers the size as it is: never decodes,
    // scales or reads a file, so the IO thread may ask. False leaves the work to get.
    bool getEncoded(const QString& key, int width, int height, QByteArray& bytes, QString& mimeType);
    // Stores a picture unless the URL's path holds "no-image", the type is not JPEG or PNG, the
    // key is held already, or the bytes do not decode whole: in memory (with a scaled copy when a
    // size below its own is given) and, unless the key is temporary or no file name, as a file of
    // the received bytes in the index. Decodes and scales: call it off the IO thread.
    void add(const QByteArray& bytes, const QString& mimeType, const QString& key, int width, int height,
             const QUrl& url);
    // Drops the key's picture from memory, its files (the exact names the key can have) and the index.
    void remove(const QString& key);
    // Whether memory or the index holds the key; recency is not changed.
    bool contains(const QString& key) const;
    void addStagedPath(const QString& path);
    // The oldest staged path, taken off the queue; null when there is none.
    QString takeNextStagedPath();

    // Fetches `url` once (no retries) and adds the picture under `key`, unscaled.
    void prefetchImage(const CefString& url, const std::wstring& key);
    // Prefetches the picture of an image URL under the temporary key interception gives it, through
    // the process's cache; nothing without one.
    static void prefetchArtUrl(const std::wstring& url);

    void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) override;
    void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                        const std::vector<char>& responseData) override;

    bool onCacheArtUrl(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool onPurgeArtUrl(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool onLocalArtStaged(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool onLocalArtComplete(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);

    const QString& folder() const { return m_folder; }
    const QString& stagingFolder() const { return m_stagingFolder; }
    // The memory cache's total cost, and the number of prefetches under way.
    int memoryCost() const;
    size_t pendingPrefetches() const;

    // Whether the lower-cased type holds "jpg", "jpeg" or "png".
    static bool isSupportedImageType(const QString& mimeType);
    // The engine's MIME type of a file suffix.
    static QString mimeTypeForExtension(const QString& suffix);
    // ".jpg" for JPEG and for a type the engine knows no extension of; else "." + its first one.
    static QString extensionForMimeType(const QString& mimeType);
    // `image` scaled to its renditionSize for `width` x `height` (smoothly) and encoded as
    // `mimeType` at quality 100; empty for a null image.
    static QByteArray scaleAndEncode(const QImage& image, const QString& mimeType, int width, int height);
    // The size a picture of size `own` is served at for `width` x `height`: fitted into that box with
    // its aspect kept (at least 1 x 1) when that is smaller than `own`; `own` itself otherwise, and
    // without a valid size.
    static QSize renditionSize(const QSize& own, int width, int height);
    // The keys a load of `key` is answered from, in order: a local key's plain key first.
    static QStringList servingKeys(const QString& key);

    // Keys and URL parameters.
    // `url` in the engine's canonical form with "vorlyn-cache-key=<key>" as the first item of its
    // query (ahead of any it had, a key item included). The key is not escaped here: only what the
    // engine's URL builder escapes is. A URL the engine cannot parse ("unableToParseURL") or
    // cannot rebuild ("unableToBuildURL") comes back unchanged, logged.
    static std::wstring addCacheKeyToUrl(const std::wstring& url, const std::wstring& key);
    // `url` in the engine's canonical form without the image service's tag in its path: the last
    // "._" through the last "_." when that "_." comes after it ("cover._SX300_.jpg" gives
    // "cover.jpg"); a path without such a pair keeps its text. An empty URL comes back as it is,
    // unlogged; one the engine cannot parse or rebuild unchanged, logged as above.
    static std::wstring stripImageServiceTags(const std::wstring& url);
    // "tmp_" and the hash of the URL's path (of the whole text when it does not parse, logged).
    static std::wstring generateTempCacheKey(const std::wstring& url);
    // The first "vorlyn-cache-key" of the query, fully decoded; empty without one.
    static QString cacheKeyFromUrl(const QUrl& url);
    // The decimal value of the query item `name`; 0 when missing or not a number.
    static int sizeFromUrl(const QUrl& url, const char* name);
    static QString makeLocalKey(const QString& key) { return key + QLatin1String("-local"); }
    static bool isLocalKey(const QString& key) { return key.endsWith(QLatin1String("-local")); }
    static bool isTempKey(const QString& key) { return key.startsWith(QLatin1String("tmp_")); }
    // Without every "-local" when the key ends with one; otherwise unchanged.
    static QString stripLocalSuffix(const QString& key);
    static bool isValidSize(int width, int height) { return width > 0 && height > 0; }
    // "<width>x<height>" for a valid size, else a null text.
    static QString sizeKey(int width, int height);
    // Whether a key can name a file of the artwork folder: not empty, and no path separator, "..",
    // wildcard or control character.
    static bool isFileNameKey(const QString& key);

protected:
    void declareMessageCallbacks() override;

private:
    bool getFromMemory(const QString& key, int width, int height, QByteArray& bytes, QString& mimeType);
    // A copy of the key's entry in memory (its recency renewed); false when memory lacks it.
    bool copyFromMemory(const QString& key, CachedImage& entry);
    bool getFromDisk(const QString& key, int width, int height, QByteArray& bytes, QString& mimeType);
    // Puts `image` into memory under `key`, replacing what the key held.
    void store(const QString& key, const CachedImage& image);
    // Forgets the key's entry in the index, deletes its file and has the index saved.
    void dropFile(const QString& key, const QString& fileName);
    QString indexPath() const;
    bool writeFile(const QString& key, const QString& path, const QByteArray& bytes);

    const QString m_folder;
    const QString m_stagingFolder;
    mutable std::mutex m_mutex;
    QCache<QString, CachedImage> m_memory;
    QStringList m_stagedPaths;
    FileCache m_index;
    std::map<std::wstring, PrefetchRequest> m_pending;
    // Last, so that it goes first and writes what is pending while the index is still there. None
    // without an artwork folder.
    std::unique_ptr<ArtIndexSaver> m_saver;

    IMPLEMENT_REFCOUNTING(Cache);
};

}  // namespace Image
}  // namespace Vorlyn
