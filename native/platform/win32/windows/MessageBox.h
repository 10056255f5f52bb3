#pragma once
// The system's message box: a real GTK message dialog titled with the caption, showing the text
// and one OK button (the only button set offered, MB_OK), with the error icon for MB_ICONERROR,
// modal for the owner's real window and in front. The call returns once a person answered it: its
// button, Enter, Escape and the window's close button all answer IDOK, as they do for a box
// without a Cancel button; a box taken along by its owner's window answers the same. Without a
// display nobody can be told: the call returns 0 at once. The scripted user of tests answers boxes
// in the order they open (testing/ScriptedUser.h); every box asked for is recorded (owner, caption, text,
// type), shown or not.
// Thread: any (the dialog lives on the GTK thread, GtkSession.h); on the GTK thread the call runs
// the default context's loop until the box is answered.

#include <string>
#include <vector>

#include "win32/windows/Window.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr INT IDOK = 1;

INT MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace Win32 {

struct AskedMessageBox {
    HWND owner = nullptr;
    std::wstring caption;
    std::wstring text;
    UINT type = 0;
};

// Every message box asked for since the last call, oldest first.
std::vector<AskedMessageBox> takeAskedMessageBoxes();
// The next message box shown is answered with its OK button as soon as it shows.
void answerNextMessageBox();

}  // namespace Win32
