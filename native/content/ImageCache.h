#pragma once
// The album-art cache as the request handler sees it: which image loads it takes, and their
// answer. Until the cache holds art it answers every request it takes with 404 Not Found, so the
// page shows its own placeholder at once.
// Its static URL helpers need no cache object: callers that build art URLs (the station
// catalogue) or hand image URLs to the page use them on any thread.
// Thread: the engine's IO thread.

#include <string>

#include "app/ResourceHandlerFactory.h"

namespace Vorlyn {
namespace Image {

class Cache : public ResourceHandlerFactory {
public:
    Cache();

    // True when the URL carries the query item "vorlyn-cache-key", or its scheme begins with
    // "http" and it carries "vorlyn-width".
    bool handlesRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request) override;
    CefRefPtr<CefResourceHandler> getResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request) override;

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

private:
    IMPLEMENT_REFCOUNTING(Cache);
};

}  // namespace Image
}  // namespace Vorlyn
