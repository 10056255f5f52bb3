#pragma once
// The renderer's desktop services: each request becomes a message to the browser process's
// desktop services, which check and perform it ("OpenURLExternally_", "OpenEncodedURLExternally_"
// with "url", "OpenLocalFileExternally_", "ShowLocalFileExternally_" with "path", each followed by
// "ExternalDesktopServices"). Nothing is checked or answered here, and the result of the send is
// not consulted.
// Thread: the renderer thread.

#include "desktop/ExternalDesktopServices.h"

namespace Vorlyn {

class RendererExternalDesktopServices : public ExternalDesktopServices {
public:
    void openURLExternally(const QString& url) override;
    void openEncodedURLExternally(const QString& url) override;
    void openLocalFileInDefaultApplication(const QString& path) override;
    void revealFileInOSExplorer(const QString& path) override;

private:
    IMPLEMENT_REFCOUNTING(RendererExternalDesktopServices);
};

}  // namespace Vorlyn
