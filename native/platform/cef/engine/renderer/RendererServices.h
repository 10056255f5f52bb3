// What a page in the renderer asks of the browser process: console lines, script dialogs (the
// calling thread waits for the answer, as a page's alert() does), popups, storage quota,
// renderer-initiated navigations and title changes, document.cookie, and its child frames (the
// page's own loads go through RendererUrlRequests). The page side and the test hooks call these;
// a frame that is invalid, or a call off TID_RENDERER, does nothing.
// Thread: TID_RENDERER.
#pragma once

#include <functional>
#include <vector>

#include "cef/cef_browser.h"
#include "cef/cef_render_process_handler.h"

namespace cef_engine {

void rendererConsoleMessage(CefRefPtr<CefFrame> frame, const CefString& message, const CefString& source, int line);
// Blocks until the browser answers; false (and an empty input) when the browser is gone.
bool rendererRunDialog(CefRefPtr<CefFrame> frame, JSDialogType type, const CefString& message,
                       const CefString& defaultText, CefString* input);
void rendererOpenWindow(CefRefPtr<CefFrame> frame, const CefString& url, const CefString& target);
// `done` runs later on TID_RENDERER with the answer.
void rendererRequestQuota(CefRefPtr<CefFrame> frame, int64 size, std::function<void(bool)> done);
void rendererNavigate(CefRefPtr<CefFrame> frame, const CefString& url, NavigationType type);
void rendererSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title);
// Test hook: a page that asks before it is left.
void rendererSetBeforeUnloadMessage(CefRefPtr<CefFrame> frame, const CefString& message);

// document.cookie: the cookies of the frame's URL that script may see (blocks for the browser's
// answer; "" when it is gone), and a cookie line the page writes.
CefString rendererCookies(CefRefPtr<CefFrame> frame);
void rendererSetCookie(CefRefPtr<CefFrame> frame, const CefString& line);
// The application's render-process handler, or null.
CefRefPtr<CefRenderProcessHandler> rendererProcessHandler();

// Child frames, announced to the browser process as they are made and removed. A child is made
// empty, loads its first document with rendererLoadChildFrame (a navigation of its own, through
// OnBeforeNavigation and the browser's request handler), and goes with rendererRemoveFrame.
CefRefPtr<CefFrame> rendererAddChildFrame(CefRefPtr<CefFrame> parent, const CefString& name);
std::vector<CefRefPtr<CefFrame>> rendererChildFrames(CefRefPtr<CefFrame> parent);
void rendererRemoveFrame(CefRefPtr<CefFrame> frame);
// `settled` runs once, on TID_RENDERER, when that first document has loaded or its navigation
// failed or was cancelled (at once when the frame is not usable).
void rendererLoadChildFrame(CefRefPtr<CefFrame> frame, const CefString& url, std::function<void()> settled);

}  // namespace cef_engine
