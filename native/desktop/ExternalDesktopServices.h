#pragma once
// What the page may ask of the desktop: a web page in the desktop's browser, a local video or
// document in its default application, a local file shown in the file manager. Each process has
// one: the renderer's forwards every request to the browser process, the browser's performs it.
// Thread: the process's message thread (TID_UI in the browser, TID_RENDERER in a renderer).

#include <QString>

#include <functional>

#include "platform/cef/cef_base.h"

namespace Vorlyn {

class ExternalDesktopServices : public virtual CefBase {
public:
    // A URL as the page wrote it; characters that need escaping are escaped. Empty: nothing.
    virtual void openURLExternally(const QString& url) = 0;
    // A URL already escaped: its escapes stay exactly as they are. Empty: nothing.
    virtual void openEncodedURLExternally(const QString& url) = 0;
    // Only videos and documents ("m4v", "mp4", "wmv", "pdf", in any letter case) are opened.
    virtual void openLocalFileInDefaultApplication(const QString& path) = 0;
    // A file, or a folder, shown in the desktop's file manager.
    virtual void revealFileInOSExplorer(const QString& path) = 0;
};

// Where a part made before the process's desktop services finds them when it needs them; null
// where the process has none.
using ExternalDesktopServicesSource = std::function<CefRefPtr<ExternalDesktopServices>()>;

}  // namespace Vorlyn
