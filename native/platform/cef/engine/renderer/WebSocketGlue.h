// A page's WebSockets. WebKit opens a WebSocket's handshake in its network process without showing
// it to the web process, so the view settings leave WebKit's own WebSocket out of every frame and
// worker (WebContext). In its place each frame's window gets a constructor of that name that puts
// the URL, resolved against the frame's document (http and https made ws and wss), to the browser
// (RequestAsk::askRefused: the request handler judges and logs it as any other load) and then
// throws a "SecurityError", whatever the answer: no WebSocket ever opens. A URL that names no
// WebSocket throws a "SyntaxError" unasked. A worker has no WebSocket at all.
// Thread: TID_RENDERER.
#pragma once

#include "cef/cef_types.h"

typedef struct _JSCContext JSCContext;

namespace cef_engine {

class WebSocketGlue {
public:
    // Gives the window of `context`, the document of frame `frameId` of browser `browserId`, the
    // constructor; called before any script of the document runs. A failure is logged, and leaves
    // the window without a WebSocket.
    static void install(JSCContext* context, int browserId, int64 frameId);
};

}  // namespace cef_engine
