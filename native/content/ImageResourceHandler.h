#pragma once
// The answer of an art load the cache does not hold ready: when the cache holds the picture (on
// disk, or in memory at another size) the rendition at the size asked is made and served; else it
// fetches the picture (the URL without its "vorlyn-cache-key" item and what follows it), adds it
// to the cache under the key and size the intercepted URL names, and answers with the cached
// rendition at that size. A fetch that fails, or answers something other than a JPEG or PNG, is
// answered with an empty 404 ("artRequestFailed"), as is a fetch that ends without any response
// and one whose body grows past kMaxArtBytes ("artBodyTooLarge", the fetch cancelled); a picture
// the cache declines gives an empty body with the fetched status. Every waiting page request is
// answered.
// Records: component "Image_ResourceHandler".
// Thread: the engine's IO thread, for the handler's calls and for the fetch's. Reading, decoding,
// scaling and storing run on the toolkit's thread pool, and the page's request is continued once
// they are done, so the IO thread never waits on them.

#include <QByteArray>

#include <chrono>
#include <functional>

#include "net/RelayResourceHandler.h"

namespace Vorlyn {
namespace Image {

class Cache;

class ResourceHandler : public RelayResourceHandler {
public:
    // A handler that has started to make the rendition the URL of `request` asks for, from the
    // cache when it holds the picture, else by fetching it (the request's URL is rewritten).
    static CefRefPtr<ResourceHandler> create(CefRefPtr<CefRequest> request, CefRefPtr<Cache> cache);
    ~ResourceHandler() override;

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& responseLength, CefString& redirectUrl) override;
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead, CefRefPtr<CefCallback> callback) override;
    void Cancel() override;

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t dataLength) override;

    // `url` cut at the "?" or "&" right before the last occurrence of `name`; unchanged when the
    // name is absent, at position 0, or not preceded by one of them.
    static CefString stripParameterFromUrl(const CefString& url, const char* name);

private:
    ResourceHandler(CefRefPtr<CefRequest> request, CefRefPtr<Cache> cache);
    // The work holds the handler, so it starts once the handler is referenced.
    void start(CefRefPtr<CefRequest> request);
    // On the thread pool: the rendition from the cache; back on the IO thread, served, or fetched
    // when the cache no longer holds the picture.
    void serveFromCache(CefRefPtr<CefRequest> request);
    void fetch(CefRefPtr<CefRequest> request);
    // Refuses a body that grew past the bound: the fetch is cancelled and the page gets its 404.
    void refuseBody();
    // Adds the fetched picture to the cache and gives the rendition to serve (thread pool).
    static QByteArray processFetchedArt(const QString& intercepted, const QByteArray& downloaded, const QString& mimeType,
                                        CefRefPtr<Cache> cache);
    // Runs `work` on the thread pool, then `done` on the IO thread unless the page's request was
    // cancelled meanwhile.
    void runOffIo(std::function<void()> work, std::function<void()> done);
    // Marks the outcome known and answers the page if it asked already.
    void finish();
    // Answers the page once the outcome is known.
    void answer();
    void releaseRequest();

    CefRefPtr<Cache> m_cache;
    CefRefPtr<CefURLRequest> m_urlRequest;
    CefRefPtr<CefCallback> m_callback;
    const CefString m_url;
    QByteArray m_answer;
    QByteArray m_downloaded;
    int64 m_readOffset = 0;
    int m_statusCode = 0;
    CefResponse::HeaderMap m_headers;
    CefString m_mimeType;
    bool m_done = false;  // the outcome is known; the page is answered once it asked
    bool m_cancelled = false;
    const std::chrono::steady_clock::time_point m_started;

    IMPLEMENT_REFCOUNTING(ResourceHandler);
};

}  // namespace Image
}  // namespace Vorlyn
