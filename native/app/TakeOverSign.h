#pragma once
// What a later start shows while it waits for a running instance that is ending to let go: a small
// window titled with the program's name, in the middle of the work area, saying that Tarsek Music
// waits for its last window to close, so that a person who started it from a menu or a dock sees
// that the start is under way. Without a display nothing shows. The window goes with the object.
// Thread: the main thread, which runs GLib's default context meanwhile (wait()).

#include "platform/win32/base/Types.h"

namespace Vorlyn {

class TakeOverSign {
public:
    TakeOverSign();
    ~TakeOverSign();
    TakeOverSign(const TakeOverSign&) = delete;
    TakeOverSign& operator=(const TakeOverSign&) = delete;

    // Runs the window's events for `milliseconds` (the start's pause between two attempts).
    void wait(int milliseconds);
    // Whether the window shows (false without a display, or once the person closed it).
    bool isShown() const;

private:
    HWND m_window = nullptr;
};

}  // namespace Vorlyn
