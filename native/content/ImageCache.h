#pragma once
// The album-art cache as the request handler sees it: which image loads it takes, and their
// answer. Until the cache holds art it answers every request it takes with 404 Not Found, so the
// page shows its own placeholder at once.
// Thread: the engine's IO thread.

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

private:
    IMPLEMENT_REFCOUNTING(Cache);
};

}  // namespace Image
}  // namespace Vorlyn
