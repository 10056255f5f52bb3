#pragma once
// The page's file and folder dialogs. None can be shown yet; the browser process handler holds
// the manager beside the main browser, where the dialogs will be owned.
// Thread: the browser's UI thread.

#include "platform/cef/cef_base.h"

namespace Vorlyn {

class DialogManagerWin : public virtual CefBase {
private:
    IMPLEMENT_REFCOUNTING(DialogManagerWin);
};

}  // namespace Vorlyn
