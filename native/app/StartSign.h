#pragma once
// What a start shows while it waits before the program's own window can come: a small window
// titled with the program's name, in the middle of the screen's work area, saying what it waits
// for (a running instance that is ending, a repair of the store), so that a person who started the
// program from a menu or a dock sees that the start is under way. The person may close it; the
// window goes at once and the caller decides what that means. Without a display nothing shows.
// The window goes with the object.
// Thread: the main thread, which runs GLib's default context meanwhile (wait()).

#include <QString>

#include <functional>

#include "platform/win32/windows/Window.h"

namespace Vorlyn {

class StartSign {
public:
    explicit StartSign(const QString& text);
    ~StartSign();
    StartSign(const StartSign&) = delete;
    StartSign& operator=(const StartSign&) = delete;

    // Runs the window's events for up to `milliseconds`, returning earlier once `done` answers true
    // or the person closes the window.
    void wait(int milliseconds, const std::function<bool()>& done = nullptr);
    // Whether the person closed the window.
    bool closedByPerson() const { return m_closedByPerson; }

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Hands the window the messages the window system posted it (its close button's).
    void deliverPosted();

    const std::wstring m_text;
    HWND m_window = nullptr;
    bool m_closedByPerson = false;
};

}  // namespace Vorlyn
