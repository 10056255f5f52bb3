// A page's console lines to the browser process (wire Console), which hands them to the client's
// OnConsoleMessage. Lines of a page without a browser yet are dropped (logged). A console line is
// what a browser's console shows of the call: WebKit's own line of console.log and its kin holds
// their first value only, so each frame context's console methods are given the line the engine
// makes of all of them (see kConsoleLine).
// Thread: TID_RENDERER.
#pragma once

typedef struct _WebKitWebPage WebKitWebPage;

namespace cef_engine {

class JsContext;

class ConsoleGlue {
public:
    // Sends the console lines of `page` from now on.
    static void connect(WebKitWebPage* page);
    // Gives `context`'s console (a frame's document, before its own scripts run) its console
    // methods that show every value of a call.
    static void bind(JsContext& context);
};

}  // namespace cef_engine
