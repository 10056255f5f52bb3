// What a view's page would reach the desktop with through WebKit's own answers, decided as the
// engine the client is written for decides where the client gives no handler: printing is refused
// (WebKit runs its modal print dialog, which holds the page, its Native calls and the client's
// messages until someone closes it); no permission is granted (location, notifications, media
// devices, the clipboard, ...); HTTP authentication goes on without credentials, so the page gets
// the 401 or 407 answer as it is (WebKit shows its own dialog and keeps what is typed in the
// desktop's keyring); and a page's fullscreen never makes the window cover the screen. Each is
// logged, a cause a page repeats once per kRepeatWindow with a count (EngineLog.h).
// Thread: TID_UI; WebKit's signals come there.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace cef_engine {

class DesktopGlue {
public:
    explicit DesktopGlue(WebKitWebView* view);
    // Disconnects.
    ~DesktopGlue();
    DesktopGlue(const DesktopGlue&) = delete;
    DesktopGlue& operator=(const DesktopGlue&) = delete;

private:
    WebKitWebView* const view_;
};

}  // namespace cef_engine
