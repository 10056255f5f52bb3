// A page's requests, asked about in the browser before they leave (WebKit's send-request of each
// page, for every request and again for each redirect, with the response that redirected). The
// page's thread waits for the browser's ResourceVerdict: Proceed sends the request to the verdict's
// URL with exactly the verdict's headers, Serve loads the verdict's served URL instead, Cancel
// blocks it. The request is blocked as well, and logged, when no verdict comes within the ask's
// deadline, when the browser has gone (at once: nothing waits on a closed channel), when the page
// has no browser, and when it is beyond the limits the browser takes (ResourceAsks). Blocked, the
// page's own document fails instead (cancelled by a verdict, timed out without one), so that its
// load is told as failed, never as an empty page that loaded.
// Loads of data:, about: and blob: URLs and of the engine's own served URLs are not asked, nor
// are loads of the schemes the program declared: WebKit hands those to the browser's scheme
// callback, which asks with the method and body that send-request does not show for them.
// WebKit never shows the body of a request, so a request whose method may carry one is not asked
// either: it is sent to ServedLoads' scheme, whose load the browser asks about with the body, when
// its URL is http or https, and blocked otherwise. So is WebKit's report of a load it answers from
// its memory cache (a GET of the URL alone) of a URL the browser served earlier: never loaded, it
// is never asked, and the browser prepares no answer for it.
// WebKit names no frame for a request: a page's requests are asked for its main frame.
// Thread: TID_RENDERER (WebKit's page signals run there).
#pragma once

#include <string>

#include "cef/engine/renderer/RendererBrowser.h"

typedef struct _WebKitWebPage WebKitWebPage;

namespace cef_engine {

class RequestAsk {
public:
    // Asks about the requests of `page` from now on.
    static void connect(WebKitWebPage* page);
    // Asks about a GET of `url` that the engine refuses whatever the answer (a page's WebSocket),
    // so that the request handler judges and logs it as any other load of `browser`'s page; waits
    // for the answer as a request's question does. Nothing is asked beyond the limits the browser
    // takes (logged).
    static void askRefused(CefRefPtr<RendererBrowser> browser, const std::string& url);
};

}  // namespace cef_engine
