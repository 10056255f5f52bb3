#pragma once
// The user of the window model, as tests script them: what a person would do to the program's
// windows, menus, folder browsers and keyboard. Each action reaches the program the way the
// system delivers it (a message in the window's queue, a change of the foreground, a menu's or a
// browser's answer, a keyboard hook's call), so the program handles it on its own thread. Where a
// window is a real one (WindowView.h) the user acts on the real window, and the program hears of it
// through the window system's event.
// Thread: any, unless an action says otherwise.

#include <string>
#include <vector>

#include "win32/windows/Window.h"

namespace Win32::ScriptedUser {

// Clicks the window's close button: WM_CLOSE is posted to it (from the real window's delete event
// where there is one). False when there is no such window.
bool closeWindow(HWND window);
// Drops `files` (paths) from a file manager onto the window: the widget that fills its real window
// receives them as a drop's "text/uri-list". False when the window has no real window (no
// display) or no file could be named. GTK thread.
bool dropFiles(HWND window, const std::vector<std::wstring>& files);
// Switches to another program, which takes the foreground from every window of this process.
void switchToAnotherProgram();
// The next pop-up menu shown: once it is up, the user clicks the item whose label reads `text`
// (the text up to any tab, without mnemonic marks; a missing or grayed item picks nothing), or
// clicks elsewhere and picks nothing.
void pickNextMenuItem(const std::wstring& text);
void dismissNextMenu();
// The next folder browser: the user selects `folder` (which exists) in it and clicks its select
// button, or its cancel button.
void chooseFolderInNextBrowser(const std::wstring& folder);
void cancelNextFolderBrowser();
// The next message box shown: once it is up, the user clicks its OK button.
void answerNextMessageBox();
// Presses or releases a key; every keyboard hook hears it (Hook.h). A key held down repeats its
// press.
void pressKey(DWORD vkCode);
void releaseKey(DWORD vkCode);
// Drags an edge or corner (WMSZ_...) of the window's frame to where the edges of `proposed` are
// (the other edges stay): the window system proposes that rectangle, the window's procedure may
// correct it in WM_SIZING, and the window then takes the corrected one. A real window is configured
// by the window system as a window manager's resize would, and the procedure hears of it through
// the real window's event; a window without one hears of the same change from the model. Runs the
// procedure on the calling thread, the GTK thread where the window is real. False when there is no
// such window (or its real window did not answer).
bool dragWindowFrame(HWND window, WPARAM edge, const RECT& proposed);
// Double-clicks the window's caption: WM_SYSCOMMAND with SC_MAXIMIZE is posted to it.
bool doubleClickCaption(HWND window);

}  // namespace Win32::ScriptedUser
