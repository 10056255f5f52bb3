/*
 * Packs the address into a dictionary under "url" and posts it to the browser process, so the
 * caller gets no result.
 */
#include "bridge/RendererExternalDesktopServices.h"

#include "app/ProcessMessageUtil.h"

namespace Vorlyn {

void RendererExternalDesktopServices::openEncodedURLExternally(const QString& url) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString("url", toCefString(url));
    sendProcessMessage(payload, "OpenEncodedURLExternally_ExternalDesktopServices", PID_BROWSER);
}

}  // namespace Vorlyn
