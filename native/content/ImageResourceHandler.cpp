#include "content/ImageResourceHandler.h"

#include <QUrl>

#include <string>

#include "Util/src/LogStream.h"
#include "content/ImageCache.h"
#include "ipc/TextConversion.h"
#include "net/CefUpdateTask.h"
#include "net/ResponseBody.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Image {

ResourceHandler::ResourceHandler(CefRefPtr<CefRequest> request, CefRefPtr<Cache> cache)
    : m_cache(cache), m_url(request->GetURL()), m_started(std::chrono::steady_clock::now()) {}

CefRefPtr<ResourceHandler> ResourceHandler::create(CefRefPtr<CefRequest> request, CefRefPtr<Cache> cache) {
    CefRefPtr<ResourceHandler> handler = new ResourceHandler(request, cache);
    handler->start(request);
    return handler;
}

void ResourceHandler::start(CefRefPtr<CefRequest> request) {
    request->SetURL(stripParameterFromUrl(m_url, "vorlyn-cache-key"));
    m_urlRequest = CefURLRequest::Create(request, this);
    if (!m_urlRequest) {
        // Nothing would ever complete: the page gets its 404 as soon as it asks.
        m_statusCode = 404;
        m_done = true;
    }
}

ResourceHandler::~ResourceHandler() {
    if (m_urlRequest)
        m_urlRequest->Cancel();
}

CefString ResourceHandler::stripParameterFromUrl(const CefString& url, const char* name) {
    const std::wstring text = url.ToWString();
    const std::wstring item = CefString(name).ToWString();
    const size_t at = text.rfind(item);
    if (at == std::wstring::npos || at == 0 || (text[at - 1] != L'?' && text[at - 1] != L'&'))
        return url;
    return CefString(text.substr(0, at - 1));
}

bool ResourceHandler::ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) {
    m_callback = callback;
    if (m_done)
        answer();
    return true;
}

void ResourceHandler::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t dataLength) {
    m_downloaded.append(static_cast<const char*>(data), static_cast<int>(dataLength));
}

void ResourceHandler::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    if (!m_urlRequest || !request)
        return;
    CefRefPtr<CefResponse> response = request->GetResponse();
    if (!response) {
        // A fetch that ended without any answer still ends the page's request.
        m_statusCode = 404;
    } else {
        m_mimeType = response->GetMimeType();
        m_statusCode = response->GetStatus();
        if (request->GetRequestStatus() == UR_SUCCESS && Cache::isSupportedImageType(toQString(m_mimeType))) {
            response->GetHeaderMap(m_headers);
            m_headers.emplace("Cache-Control", "max-age=31556926");
            processFetchedArt();
        } else {
            VORLYN_LOG(Logging::Warning, "Image_ResourceHandler")
                .setEventName(QStringLiteral("artRequestFailed"))
                .addMetadata(QStringLiteral("responseStatus"), m_statusCode)
                .addMetadata(QStringLiteral("type"), toQString(m_mimeType))
                .addMetadata(QStringLiteral("statusCode"), static_cast<int>(request->GetRequestError()));
            m_statusCode = 404;
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started);
    VORLYN_LOG(Logging::Debug, "Image_ResourceHandler")
        << "took " << static_cast<qint64>(took.count()) << "ms"
        << " ms to retrieve the requested artwork " << Cache::cacheKeyFromUrl(QUrl(toQString(m_url)));
    m_done = true;
    if (m_callback)
        answer();
    // The URL request is dropped only after this notice has returned.
    CefRefPtr<ResourceHandler> self(this);
    CefPostTask(TID_IO, new CefUpdateTask([self] { self->releaseRequest(); }));
}

void ResourceHandler::answer() {
    CefRefPtr<CefCallback> callback = m_callback;
    m_callback = nullptr;
    callback->Continue();
}

void ResourceHandler::releaseRequest() { m_urlRequest = nullptr; }

void ResourceHandler::processFetchedArt() {
    const QUrl url(toQString(m_url));
    QString key = Cache::cacheKeyFromUrl(url);
    const int width = Cache::sizeFromUrl(url, "vorlyn-width");
    const int height = Cache::sizeFromUrl(url, "vorlyn-height");
    QString mimeType = toQString(m_mimeType);
    // The service's placeholder: the user's own art, when the cache holds it, is served instead.
    if (url.path().contains(QLatin1String("no-image.png"))) {
        if (!Cache::isLocalKey(key))
            key = Cache::makeLocalKey(key);
        if (m_cache->contains(key)) {
            m_answer = m_downloaded;
            return;
        }
    }
    m_cache->add(m_downloaded, mimeType, key, width, height, url);
    m_cache->get(key, width, height, m_answer, mimeType);
}

void ResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString&) {
    response->SetStatus(m_statusCode);
    responseLength = 0;
    if (m_statusCode != 200)
        return;
    responseLength = m_answer.size();
    response->SetMimeType(m_mimeType);
    response->SetHeaderMap(headersForServedBody(m_headers, static_cast<size_t>(m_answer.size())));
}

bool ResourceHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback>) {
    if (m_statusCode != 200) {
        bytesRead = 0;
        return false;
    }
    return readResponseBody(m_answer.constData(), static_cast<size_t>(m_answer.size()), m_readOffset, dataOut,
                            bytesToRead, bytesRead);
}

bool ResourceHandler::CanGetCookie(const CefCookie&) { return true; }

bool ResourceHandler::CanSetCookie(const CefCookie&) { return true; }

void ResourceHandler::Cancel() {
    if (m_urlRequest) {
        m_urlRequest->Cancel();
        m_urlRequest = nullptr;
    }
    m_callback = nullptr;
}

void ResourceHandler::OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

void ResourceHandler::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) {}

bool ResourceHandler::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                         CefRefPtr<CefAuthCallback>) {
    return false;
}

}  // namespace Image
}  // namespace Vorlyn
