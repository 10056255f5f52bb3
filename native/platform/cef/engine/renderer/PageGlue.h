// WebKit's pages and frames in the web process made into the renderer role's browsers, frames and
// script contexts. A page made by WebKit (its PageAttach already sent) becomes the browser the
// browser process names for it. At each new global object of a frame's document in the default
// script world the frame's old context is released (OnContextReleased) and the new one attached
// (OnContextCreated, with the error reporter giving OnUncaughtException), before any script of the
// document runs: the page's thread waits for the browser's BrowserCreate when it has not come yet.
// A child frame gets WebKit's frame id above 2^40, the main frame as parent, and is announced with
// FrameCreated; when WebKit drops it (or the page) its contexts are released. Each document of a
// child is told to the browser when it commits (Committed) and when its load event fires (LoadEnd,
// with the status its navigation timing tells, else 200): WebKit's view tells only the main
// frame's loads. Its requests are asked about (RequestAsk), and so are its windows' WebSockets
// (WebSocketGlue).
// Thread: TID_RENDERER (WebKit's signals run there).
#pragma once

#include <cstdint>

#include "cef/engine/renderer/RendererBrowser.h"

typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitFrame WebKitFrame;

namespace cef_engine {

class PageGlue {
public:
    static void pageCreated(WebKitWebPage* page);
    static void windowObjectCleared(WebKitWebPage* page, WebKitFrame* frame);
    // The browser of `page`. The first time it is not known yet, the page's thread waits for the
    // browser's BrowserCreate; once that wait was in vain, null at once.
    static CefRefPtr<RendererBrowser> browserOf(WebKitWebPage* page);
    // Whether WebKit's page `pageId` is alive in this process.
    static bool hasPage(int64_t pageId);
    // Collects the script heap of this process's pages in full, at once (a pause that grows with the
    // heap: tens of milliseconds for a page's); nothing without a page (the browser process, a
    // test's own context). Done after each main frame's document is replaced.
    static void collectGarbage();
};

}  // namespace cef_engine
