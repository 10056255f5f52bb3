// A page's console lines to the browser process (wire Console), which hands them to the client's
// OnConsoleMessage. Lines of a page without a browser yet are dropped (logged).
// Thread: TID_RENDERER.
#pragma once

typedef struct _WebKitWebPage WebKitWebPage;

namespace cef_engine {

class ConsoleGlue {
public:
    // Sends the console lines of `page` from now on.
    static void connect(WebKitWebPage* page);
};

}  // namespace cef_engine
