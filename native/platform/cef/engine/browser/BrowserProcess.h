// The browser process's life: CefInitialize's start-up in order (command line and log, the
// engine threads, the application's callbacks, the network), the UI loop on the main thread, and
// CefShutdown's orderly end.
// Thread: the main thread of the browser process (TID_UI), except quitUiLoop (any).
#pragma once

#include "cef/cef_app.h"

namespace cef_engine {

bool startBrowserProcess(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application);
void runUiLoop();
void quitUiLoop();
void shutdownBrowserProcess();
// A browser, made now and created on TID_UI as a later task.
bool createBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url);

}  // namespace cef_engine
