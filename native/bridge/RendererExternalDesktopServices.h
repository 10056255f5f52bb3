#pragma once
// The renderer's desktop services: each request becomes a message to the browser process's
// desktop services, which perform it. Nothing is checked or answered here.
// Thread: the renderer thread.

#include "bridge/ExternalDesktopServices.h"

namespace Vorlyn {

class RendererExternalDesktopServices : public ExternalDesktopServices {
public:
    // Sends "OpenEncodedURLExternally_ExternalDesktopServices" with "url"; the result of the send
    // is not consulted.
    void openEncodedURLExternally(const QString& url) override;

private:
    IMPLEMENT_REFCOUNTING(RendererExternalDesktopServices);
};

}  // namespace Vorlyn
