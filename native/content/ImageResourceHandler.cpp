/*
 * Answers one image load of the page, either with a rendition the cache makes or with a picture
 * fetched and put into the cache first. Creation starts the work at once, and a held picture that
 * turns out to be unreadable falls back to the fetch. The outcome and the page's question can come
 * in either order: m_done marks the first and m_callback the second, and whichever comes later
 * triggers the answer. Only then do the headers and the body get read, both governed by
 * m_statusCode. Thread pool work receives copies and hands its result back through shared objects,
 * so the handler's fields need no lock.
 */
#include "content/ImageResourceHandler.h"

#include <QThreadPool>
#include <QUrl>

#include <memory>
#include <string>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "content/ArtDecoder.h"
#include "content/ImageCache.h"
#include "ipc/TextConversion.h"
#include "net/CefUpdateTask.h"
#include "net/ResponseBody.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Image {

namespace {

QString keyOf(const CefString& url) { return Cache::cacheKeyFromUrl(QUrl(toQString(url))); }

}  // namespace

// Keeps the intercepted URL before start rewrites the request's own: the key and the wanted size
// are read from m_url later on.
ResourceHandler::ResourceHandler(CefRefPtr<CefRequest> request, CefRefPtr<Cache> cache)
    : m_cache(cache), m_url(request->GetURL()), m_started(std::chrono::steady_clock::now()) {}

CefRefPtr<ResourceHandler> ResourceHandler::create(CefRefPtr<CefRequest> request, CefRefPtr<Cache> cache) {
    // The reference must exist before start: runOffIo takes and drops references to the handler,
    // and with none held outside, the last drop would delete it.
    CefRefPtr<ResourceHandler> handler = new ResourceHandler(request, cache);
    handler->start(request);
    return handler;
}

void ResourceHandler::start(CefRefPtr<CefRequest> request) {
    // The cut also takes what follows the key: "a.jpg?vorlyn-cache-key=k&vorlyn-width=300" is
    // fetched as "a.jpg". Both branches below need it, since serveFromCache may still fetch.
    request->SetURL(stripParameterFromUrl(m_url, "vorlyn-cache-key"));
    for (const QString& key : Cache::servingKeys(keyOf(m_url))) {
        if (m_cache->contains(key)) {
            serveFromCache(request);
            return;
        }
    }
    fetch(request);
}

void ResourceHandler::serveFromCache(CefRefPtr<CefRequest> request) {
    struct Rendition {
        bool held = false;
        QByteArray bytes;
        QString mimeType;
    };
    // Shared by both steps: the pool fills it before the second step is posted, so the two never
    // use it at the same time.
    const auto rendition = std::make_shared<Rendition>();
    const QUrl url(toQString(m_url));
    CefRefPtr<Cache> cache = m_cache;
    runOffIo(
        [rendition, url, cache] {
            // A missing size reads as 0, which is no valid size, so the cache then gives the
            // picture as it is.
            const int width = Cache::sizeFromUrl(url, "vorlyn-width");
            const int height = Cache::sizeFromUrl(url, "vorlyn-height");
            for (const QString& key : Cache::servingKeys(Cache::cacheKeyFromUrl(url))) {
                rendition->held = cache->get(key, width, height, rendition->bytes, rendition->mimeType);
                if (rendition->held)
                    return;
            }
        },
        [this, rendition, request] {
            // Its file was gone or damaged: fetched as if it had never been held.
            if (!rendition->held) {
                fetch(request);
                return;
            }
            m_statusCode = 200;
            m_answer = rendition->bytes;
            m_mimeType = toCefString(rendition->mimeType);
            m_headers = {{"Cache-Control", Cache::kCacheControl}, {"Content-Type", m_mimeType}};
            finish();
        });
}

void ResourceHandler::fetch(CefRefPtr<CefRequest> request) {
    m_urlRequest = CefURLRequest::Create(request, this);
    if (!m_urlRequest) {
        // Nothing would ever complete: the page gets its 404 as soon as it asks.
        m_statusCode = 404;
        finish();
    }
}

// The callers' second steps capture a bare `this`; the reference held here and in the posted task
// keeps it valid until they have run. m_cancelled is tested on the IO thread just before that
// step, so a cancel that comes while the work runs still counts.
void ResourceHandler::runOffIo(std::function<void()> work, std::function<void()> done) {
    CefRefPtr<ResourceHandler> self(this);
    QThreadPool::globalInstance()->start([self, work, done] {
        work();
        CefPostTask(TID_IO, new CefUpdateTask([self, done] {
            if (!self->m_cancelled)
                done();
        }));
    });
}

void ResourceHandler::finish() {
    m_done = true;
    if (m_callback)
        answer();
}

ResourceHandler::~ResourceHandler() {
    if (m_urlRequest)
        m_urlRequest->Cancel();
}

CefString ResourceHandler::stripParameterFromUrl(const CefString& url, const char* name) {
    const std::wstring text = url.ToWString();
    const std::wstring item = CefString(name).ToWString();
    // With the name "n", "a.png?k=1&n=2&z=3" has its last match at 10 and is cut at 9, giving
    // "a.png?k=1". Position 0 is ruled out before text[at - 1] is read.
    const size_t at = text.rfind(item);
    if (at == std::wstring::npos || at == 0 || (text[at - 1] != L'?' && text[at - 1] != L'&'))
        return url;
    return CefString(text.substr(0, at - 1));
}

bool ResourceHandler::ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) {
    m_callback = callback;
    if (m_done)
        answer();
    // True even when the outcome is already a failure: the page learns of it from the status in
    // GetResponseHeaders.
    return true;
}

void ResourceHandler::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    // Data that still arrives after a refusal or a cancel is dropped here.
    if (!m_urlRequest)
        return;
    // Tested before appending, so the buffer never exceeds the bound; a body of exactly
    // kMaxArtBytes is accepted.
    if (static_cast<size_t>(m_downloaded.size()) + dataLength > static_cast<size_t>(kMaxArtBytes)) {
        refuseBody();
        return;
    }
    m_downloaded.append(static_cast<const char*>(data), static_cast<int>(dataLength));
}

void ResourceHandler::refuseBody() {
    VORLYN_LOG(Logging::Warning, "Image_ResourceHandler")
        .setEventName(QStringLiteral("artBodyTooLarge"))
        .addMetadata(QStringLiteral("limit"), kMaxArtBytes)
        .addMetadata(QStringLiteral("key"), logExcerpt(keyOf(m_url)));
    m_downloaded.clear();
    // Its completion, cancelled, finds no request here and is ignored.
    CefRefPtr<CefURLRequest> request = m_urlRequest;
    m_urlRequest = nullptr;
    request->Cancel();
    m_statusCode = 404;
    finish();
}

void ResourceHandler::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    if (!m_urlRequest || !request)
        return;
    CefRefPtr<CefResponse> response = request->GetResponse();
    bool processing = false;
    if (!response) {
        // A fetch that ended without any answer still ends the page's request.
        m_statusCode = 404;
    } else {
        m_mimeType = response->GetMimeType();
        m_statusCode = response->GetStatus();
        if (request->GetRequestStatus() == UR_SUCCESS && Cache::isSupportedImageType(toQString(m_mimeType))) {
            response->GetHeaderMap(m_headers);
            m_headers.emplace("Cache-Control", Cache::kCacheControl);
            // From here the pool's second step calls finish; doing it below as well would answer
            // the page before m_answer is filled.
            processing = true;
            const auto answer = std::make_shared<QByteArray>();
            const QString url = toQString(m_url);
            // The pool works on copies, so the handler's own fields stay with the IO thread.
            const QByteArray downloaded = m_downloaded;
            const QString mimeType = toQString(m_mimeType);
            CefRefPtr<Cache> cache = m_cache;
            runOffIo([answer, url, downloaded, mimeType, cache] { *answer = processFetchedArt(url, downloaded, mimeType, cache); },
                     [this, answer] {
                         m_answer = *answer;
                         finish();
                     });
        } else {
            VORLYN_LOG(Logging::Warning, "Image_ResourceHandler")
                .setEventName(QStringLiteral("artRequestFailed"))
                .addMetadata(QStringLiteral("responseStatus"), m_statusCode)
                .addMetadata(QStringLiteral("type"), toQString(m_mimeType))
                .addMetadata(QStringLiteral("statusCode"), static_cast<int>(request->GetRequestError()));
            // Set after the log entry, which thus keeps the status received: an HTML page sent
            // with 200 is logged as 200 and answered as 404.
            m_statusCode = 404;
        }
    }
    // Counts from the handler's creation, including a failed try at the cache, but not the
    // decoding and scaling just handed to the pool.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started);
    VORLYN_LOG(Logging::Debug, "Image_ResourceHandler")
        << "took " << static_cast<qint64>(took.count()) << "ms"
        << " ms to retrieve the requested artwork " << logExcerpt(keyOf(m_url));
    if (!processing)
        finish();
    // The URL request is dropped only after this notice has returned.
    CefRefPtr<ResourceHandler> self(this);
    CefPostTask(TID_IO, new CefUpdateTask([self] { self->releaseRequest(); }));
}

// Needs a waiting callback, which both callers ensure. The field is emptied before Continue, so
// one request is not continued twice.
void ResourceHandler::answer() {
    CefRefPtr<CefCallback> callback = m_callback;
    m_callback = nullptr;
    callback->Continue();
}

void ResourceHandler::releaseRequest() { m_urlRequest = nullptr; }

QByteArray ResourceHandler::processFetchedArt(const QString& intercepted, const QByteArray& downloaded,
                                              const QString& fetchedType, CefRefPtr<Cache> cache) {
    const QUrl url(intercepted);
    QString key = Cache::cacheKeyFromUrl(url);
    const int width = Cache::sizeFromUrl(url, "vorlyn-width");
    const int height = Cache::sizeFromUrl(url, "vorlyn-height");
    QString mimeType = fetchedType;
    // The service's placeholder: the user's own art, when the cache holds it, is served instead.
    if (url.path().contains(QLatin1String("no-image.png"))) {
        if (!Cache::isLocalKey(key))
            key = Cache::makeLocalKey(key);
        if (cache->contains(key))
            return downloaded;
    }
    // The answer is read back from the cache to get the rendition instead of the download: a
    // 600x400 picture asked at 300x300 comes back as 300x200, and one asked at 900x900 as
    // received. If the cache declined the picture and holds none under the key, the answer stays
    // empty.
    cache->add(downloaded, mimeType, key, width, height, url);
    QByteArray answer;
    cache->get(key, width, height, answer, mimeType);
    return answer;
}

void ResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString&) {
    response->SetStatus(m_statusCode);
    responseLength = 0;
    if (m_statusCode != 200)
        return;
    responseLength = m_answer.size();
    response->SetMimeType(m_mimeType);
    // The size given is the rendition's, which can differ from the length the fetched headers
    // state.
    response->SetHeaderMap(headersForServedBody(m_headers, static_cast<size_t>(m_answer.size())));
}

bool ResourceHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback>) {
    if (m_statusCode != 200) {
        bytesRead = 0;
        return false;
    }
    // The engine reads the body in pieces, so the offset lives in the handler between calls.
    return readResponseBody(m_answer.constData(), static_cast<size_t>(m_answer.size()), m_readOffset, dataOut,
                            bytesToRead, bytesRead);
}

void ResourceHandler::Cancel() {
    // Pool work already under way still runs to its end, and a fetched picture can still enter the
    // cache; only the step back on the IO thread is skipped.
    m_cancelled = true;
    if (m_urlRequest) {
        m_urlRequest->Cancel();
        m_urlRequest = nullptr;
    }
    m_callback = nullptr;
}

}  // namespace Image
}  // namespace Vorlyn
