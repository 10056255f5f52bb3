#pragma once
// The engine's side of bench/bench_webview.sh: an engine program whose browser process shows the
// page at the URL it is given, and whose renderer role (in WebKit's web process) binds
// Native.echo() and Native.report() for that page; WebViewBenchMain.cpp and WebViewBenchModule.cpp
// are its two entries.

// The browser process: `webview_bench_app <url>`. Prints, one line each,
//   first-paint-ms <ms>  from the process's start to the first 10 ms snapshot with the page's colour
//   loaded               when the main document has loaded
// and runs until it is ended by a signal. The page's reports are printed by its web process.
int webViewBenchMain(int argc, char** argv);

// The renderer role's start and end in a web process (CEF_WEB_EXTENSION_MAIN).
int webViewRendererStart(int argc, char** argv);
void webViewRendererEnd();
