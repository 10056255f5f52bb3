#pragma once
// What the page may ask of the desktop: for now, opening an already encoded URL in the desktop's
// browser. Each process has one: the renderer's forwards the request to the browser process, the
// browser's performs it.
// Thread: the process's message thread (TID_UI in the browser, TID_RENDERER in a renderer).

#include <QString>

#include "platform/cef/cef_base.h"

namespace Vorlyn {

class ExternalDesktopServices : public virtual CefBase {
public:
    // An empty URL does nothing.
    virtual void openEncodedURLExternally(const QString& url) = 0;
};

}  // namespace Vorlyn
