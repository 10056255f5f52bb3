/*
 * Turns scripted user actions into window messages and calls on the window, menu and folder
 * browser models. It keeps no state of its own.
 */
#include "win32/ScriptedUser.h"

#include "win32/FolderBrowser.h"
#include "win32/Hook.h"
#include "win32/MenuModel.h"
#include "win32/Window.h"
#include "win32/WindowModel.h"
#include "win32/WindowView.h"

namespace Win32::ScriptedUser {

bool closeWindow(HWND window) {
    if (!IsWindow(window))
        return false;
    // The message is posted only when requestClose answers false, so one call does not ask twice.
    return WindowView::requestClose(window) || PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
}

bool dropFiles(HWND window, const std::vector<std::wstring>& files) { return WindowView::dropFiles(window, files); }

void switchToAnotherProgram() { WindowModel::instance().clearForeground(); }

void pickNextMenuItem(const std::wstring& text) { MenuModel::instance().answerNextPopup(text); }

void dismissNextMenu() { MenuModel::instance().answerNextPopup(std::nullopt); }

void chooseFolderInNextBrowser(const std::wstring& folder) { answerNextFolderBrowser(folder); }

void cancelNextFolderBrowser() { answerNextFolderBrowser(std::nullopt); }

void pressKey(DWORD vkCode) { deliverKey(WM_KEYDOWN, vkCode); }

void releaseKey(DWORD vkCode) { deliverKey(WM_KEYUP, vkCode); }

bool dragWindowFrame(HWND window, WPARAM edge, const RECT& proposed) {
    if (!IsWindow(window))
        return false;
    // The user presses the frame first, then moves it.
    SendMessageW(window, WM_NCLBUTTONDOWN, 0, 0);
    // A copy, because the WM_SIZING handler may change the rectangle through the pointer. If it
    // moves `right` from 500 to 480 with `left` at 100, the window becomes 380 wide, not 400.
    RECT rect = proposed;
    SendMessageW(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&rect));
    return MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE) != FALSE;
}

// True means the command was queued, not that the window is maximised yet.
bool doubleClickCaption(HWND window) { return PostMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0) != FALSE; }

}  // namespace Win32::ScriptedUser
