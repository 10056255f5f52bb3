/*
 * Hands four kinds of desktop request from the renderer to the browser process. Each public method
 * only picks a payload key and a message name, then goes through one helper that builds and sends
 * the message; no state is kept between calls.
 */
#include "desktop/RendererExternalDesktopServices.h"

#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

namespace {

void forward(const char* key, const QString& value, const char* name) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    // The key differs by request: URL requests use "url", file requests "path".
    payload->SetString(key, toCefString(value));
    sendProcessMessage(payload, name, PID_BROWSER);
}

}  // namespace

void RendererExternalDesktopServices::openURLExternally(const QString& url) {
    forward("url", url, "OpenURLExternally_ExternalDesktopServices");
}

void RendererExternalDesktopServices::openEncodedURLExternally(const QString& url) {
    forward("url", url, "OpenEncodedURLExternally_ExternalDesktopServices");
}

void RendererExternalDesktopServices::openLocalFileInDefaultApplication(const QString& path) {
    forward("path", path, "OpenLocalFileExternally_ExternalDesktopServices");
}

void RendererExternalDesktopServices::revealFileInOSExplorer(const QString& path) {
    forward("path", path, "ShowLocalFileExternally_ExternalDesktopServices");
}

}  // namespace Vorlyn
