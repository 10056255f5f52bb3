/*
 * Hands the renderer role's start and end functions to the web-extension entry macro.
 */
#include "WebViewBenchApp.h"
#include "cef/cef_integration.h"

CEF_WEB_EXTENSION_MAIN(webViewRendererStart, webViewRendererEnd)
