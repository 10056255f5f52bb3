#pragma once
// The browser process's desktop services: they open what the page asks for (directly, or by the
// renderer's message) through the Windows layer's shell substitute.
// Thread: the browser's UI thread.

#include "app/ProcessMessageHandler.h"
#include "bridge/ExternalDesktopServices.h"

namespace Vorlyn {

class BrowserExternalDesktopServices : public ProcessMessageHandler, public ExternalDesktopServices {
public:
    // Registers "OpenEncodedURLExternally_ExternalDesktopServices" with the process's router.
    BrowserExternalDesktopServices();

    // Opens the URL as written (its escapes kept) with the desktop's browser; the outcome is not
    // consulted.
    void openEncodedURLExternally(const QString& url) override;

    // Reads "url" from the payload (missing: empty) and opens it; false only without a message.
    bool onOpenEncodedURL(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);

protected:
    void declareMessageCallbacks() override;
};

// The Windows form of the browser's desktop services.
class BrowserExternalDesktopServicesWin : public BrowserExternalDesktopServices {
private:
    IMPLEMENT_REFCOUNTING(BrowserExternalDesktopServicesWin);
};

}  // namespace Vorlyn
