#pragma once
// The Windows form of the window geometry: the rectangles are kept in the per-user registry key
// of the program, sub-key "WindowPos" ("Left", "Right", "Top", "Bottom", "Maximized",
// "miniPlayerLeft", "miniPlayerRight", "miniPlayerTop", "miniPlayerBottom", each a REG_DWORD
// holding the signed value's bits), and the mini size comes from the system's frame width and
// caption height when the geometry is made. Registry failures are silent: a failed load gives
// the defaults, a failed save leaves what was stored before.
// Thread: the browser's UI thread.

#include "desktop/WindowSize.h"

namespace Vorlyn {

class WindowSizeWin : public WindowSize {
public:
    explicit WindowSizeWin(Observer* observer);

    // Reading stops at the first value that is missing; a missing "Maximized" voids the whole
    // full rectangle.
    bool load() override;
    bool save() override;
    // The full player at its minimum size; the top edge and the dragged side edge stay.
    Rect fullRectFromMini(Rect proposed, Rect workArea, int horizontalEdge, int verticalEdge) const override;
    // The mini player at its fixed size; the dragged edges stay.
    Rect miniRectFromFull(Rect proposed, Rect workArea, int horizontalEdge, int verticalEdge) const override;
    Rect adjustRect(Rect proposed, Rect workArea, int horizontalEdge, int verticalEdge) const override;
};

}  // namespace Vorlyn
