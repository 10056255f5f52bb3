/*
 * Turns scripted user actions into calls on the window, menu, dialog and keyboard code. Answers to
 * menus, folder browsers and message boxes are given ahead, so a test scripts them before the
 * program opens the thing they answer. Window actions take effect on an existing window, through
 * its real counterpart or through messages and the model.
 */
#include "win32/testing/ScriptedUser.h"

#include "win32/windows/FolderBrowser.h"
#include "win32/windows/Hook.h"
#include "win32/windows/MenuModel.h"
#include "win32/windows/MessageBox.h"
#include "win32/windows/Window.h"
#include "win32/windows/WindowModel.h"
#include "win32/windows/WindowView.h"

namespace Win32::ScriptedUser {

bool closeWindow(HWND window) {
    if (!IsWindow(window))
        return false;
    // The message is posted only when the real window did not take the request, so one click does
    // not close twice.
    return WindowView::requestClose(window) || PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
}

bool dropFiles(HWND window, const std::vector<std::wstring>& files) { return WindowView::dropFiles(window, files); }

void switchToAnotherProgram() { WindowModel::instance().clearForeground(); }

void pickNextMenuItem(const std::wstring& text) { MenuModel::instance().answerNextPopup(text); }

void dismissNextMenu() { MenuModel::instance().answerNextPopup(std::nullopt); }

void chooseFolderInNextBrowser(const std::wstring& folder) { answerNextFolderBrowser(folder); }

// An empty answer still takes a place in the queue and cancels one browser, whereas an empty queue
// leaves the browser waiting for a real user.
void cancelNextFolderBrowser() { answerNextFolderBrowser(std::nullopt); }

// The qualifier matters: unqualified, the name would find this function and recurse.
void answerNextMessageBox() { Win32::answerNextMessageBox(); }

void pressKey(DWORD vkCode) { deliverKey(WM_KEYDOWN, vkCode); }

void releaseKey(DWORD vkCode) { deliverKey(WM_KEYUP, vkCode); }

bool dragWindowFrame(HWND window, WPARAM edge, const RECT& proposed) {
    WindowModel::ViewState view;
    RECT rect;
    if (!WindowModel::instance().viewState(window, &view) || !GetWindowRect(window, &rect))
        return false;
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    // A corner moves two edges: WMSZ_TOPLEFT takes left and top from `proposed` and keeps the
    // current right and bottom.
    rect = RECT{left ? proposed.left : rect.left, top ? proposed.top : rect.top, right ? proposed.right : rect.right,
                bottom ? proposed.bottom : rect.bottom};
    // The user presses the frame first, then moves it.
    SendMessageW(window, WM_NCLBUTTONDOWN, 0, 0);
    // The window system tells of the client area it gives the window.
    const RECT client{rect.left + view.frame, rect.top + view.frame + view.caption, rect.right - view.frame,
                      rect.bottom - view.frame};
    // With a frame of 4 and a caption of 20, a window at (100, 100)-(300, 250) has the client area
    // (104, 124)-(296, 246). An unanswered request returns before the model is told of the change.
    switch (WindowView::configureByWindowSystem(window, client)) {
    case WindowView::Configure::Configured:
        return true;
    case WindowView::Configure::Unanswered:
        return false;
    case WindowView::Configure::NoRealWindow:
        break;
    }
    // No real window shows it (no display, hidden): the model hears of the same change.
    WindowModel::instance().realConfigured(window, client);
    return true;
}

bool doubleClickCaption(HWND window) { return PostMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0) != FALSE; }

}  // namespace Win32::ScriptedUser
