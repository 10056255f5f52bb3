// The page loads the engine answers itself, which WebKit reads through its URI-scheme callbacks:
// - `tarsek-engine-load:<id>`: a resource handler the request handler or a scheme factory gave for
//   a page's request (ResourceAsks kept it here under that id);
// - `tarsek-engine-load:<ask id>?<url-escaped URL>`: a page's request with a body, which the web
//   process sends here instead of asking, since WebKit does not show a body before it leaves; it is
//   loaded as a page load (request handler, scheme factories, then the network with the cookie
//   store), with the body WebKit hands over;
// - `tarsek-engine-load:blocked?<url-escaped URL>`: a page's request the browser cancelled, which
//   the web process sends here so that it fails as cancelled (WebKit shows about:blank instead of
//   an error for a main document whose request it was told to drop);
// - a URL of a scheme the client declared that reached WebKit without being asked: the same.
// WebKit calls back on TID_UI; the callback only finds the page and posts to TID_IO, where the
// Load runs. Its answer reaches WebKit as a SchemeStream (status, headers, then the body as it
// comes); Access-Control-Allow-Origin and -Credentials name the page's origin exactly when the
// page may read the answer (OriginPolicy), whatever the answer itself said about them.
// Pages are not trusted: kept handlers expire and are capped in number, a kept id serves only the
// browser it was kept for, and a body beyond kMaxBodyBytes or an answer the page reads too slowly
// beyond kMaxBacklogBytes fails the load (logged).
// Whether a page may read an answer is judged with the cross-origin whitelist it is made with,
// which outlives it and every load it starts (the browser's, kept until the engine's threads end).
// Thread: registerOn and the scheme callbacks on TID_UI; keep on TID_IO; made and destroyed on
// TID_UI, outliving the WebKitWebContext it registered on.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "cef/cef_browser.h"
#include "cef/cef_request_handler.h"
#include "cef/cef_resource_handler.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace cef_engine {

class CrossOriginWhitelist;

// The page a load is for, as the browser process knows it.
struct PageTarget {
    int browserId = 0;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefFrame> frame;
    // The browser's client's request handler; null when it has none.
    CefRefPtr<CefRequestHandler> requestHandler;
};

class ServedLoads {
public:
    static constexpr const char* kScheme = "tarsek-engine-load";
    static constexpr size_t kMaxKept = 1024;
    static constexpr std::chrono::seconds kKeptFor{60};
    static constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;
    static constexpr size_t kStreamCapacity = 256 * 1024;
    static constexpr size_t kMaxBacklogBytes = 8 * 1024 * 1024;

    static constexpr const char* kBlocked = "blocked";
    // A page's own document that the browser gave no verdict on in time: it fails as timed out, so
    // that its load is told as failed rather than ending on an empty page.
    static constexpr const char* kTimedOut = "timed-out";
    // The text of the error a served request ends in when it was cancelled. WebKit cannot be told
    // a served request was cancelled (its scheme requests end in errors of the general kind), so
    // its console reports this as a failed load, which the web process drops.
    static constexpr const char* kCancelledText = "ERR_ABORTED";

    // The URL under which the engine answers a page's request for `url` itself: with `key`
    // kBlocked it fails as cancelled, with kTimedOut as timed out, with an ask id it is loaded with
    // the body WebKit hands over.
    // Any thread.
    static std::string standIn(const std::string& key, const std::string& url);
    // The URL a stand-in stands for; `url` itself when it is none. Any thread.
    static std::string standsFor(const std::string& url);

    // The page showing `view`, or nothing for a view the engine does not know. Called on TID_UI.
    typedef std::function<std::optional<PageTarget>(WebKitWebView* view)> FindView;

    ServedLoads(FindView findView, const CrossOriginWhitelist& whitelist);
    ~ServedLoads();
    ServedLoads(const ServedLoads&) = delete;
    ServedLoads& operator=(const ServedLoads&) = delete;

    // Answers the internal scheme and the schemes the client declared on `context`, each of them
    // secure and CORS-enabled. Once per context.
    void registerOn(WebKitWebContext* context);

    // TID_IO: keeps `handler`, to answer `request` for `page` once WebKit asks; the URL WebKit is
    // to load instead.
    std::string keep(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request, PageTarget page);

    struct Kept {
        CefRefPtr<CefResourceHandler> handler;
        CefRefPtr<CefRequest> request;
        PageTarget page;
        std::chrono::steady_clock::time_point until;
    };
    // TID_IO: takes the handler kept under `id`, when it is there and was kept for `browserId`.
    std::optional<Kept> take(const std::string& id, int browserId);

private:
    // The kept handlers, shared with the tasks posted to TID_IO, which may run after this object
    // has gone. TID_IO only.
    struct Table {
        std::map<std::string, Kept> kept;
        std::deque<std::string> order;
        uint64_t nextId = 1;
        std::mt19937_64 random;
        // Drops what expired, and the oldest while fewer than `room` places are free.
        void dropExpired(std::chrono::steady_clock::time_point now, size_t room);
        std::optional<Kept> take(const std::string& id, int browserId);
    };
    static void onSchemeRequest(WebKitURISchemeRequest* request, void* self);
    void serve(WebKitURISchemeRequest* request);

    const FindView findView_;
    const CrossOriginWhitelist& whitelist_;
    const std::shared_ptr<Table> table_;
};

}  // namespace cef_engine
