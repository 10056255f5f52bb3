/*
 * Passes the menu calls on to the one MenuModel, which holds the menus. TrackPopupMenu does more:
 * it checks the window and the menu, takes a copy of the menu's tree from the model, has it shown,
 * and turns the pick into a return value or a posted message.
 */
#include "win32/windows/Menu.h"

#include "win32/base/LastError.h"
#include "win32/windows/MenuModel.h"
#include "win32/windows/PopupMenu.h"

using Win32::MenuModel;

HMENU CreatePopupMenu() { return MenuModel::instance().create(); }

BOOL DestroyMenu(HMENU menu) { return MenuModel::instance().destroy(menu); }

BOOL IsMenu(HMENU menu) { return MenuModel::instance().exists(menu) ? TRUE : FALSE; }

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    return MenuModel::instance().append(menu, flags, id, text);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) { return MenuModel::instance().check(menu, item, flags); }

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    return MenuModel::instance().radioCheck(menu, first, last, check, flags);
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) { return MenuModel::instance().enable(menu, item, enable); }

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return MenuModel::instance().remove(menu, position, flags); }

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    return MenuModel::instance().setText(menu, item, byPosition, info);
}

INT GetMenuItemCount(HMENU menu) { return MenuModel::instance().count(menu); }

BOOL TrackPopupMenu(HMENU menu, UINT flags, INT x, INT y, INT, HWND window, const RECT*) {
    if (!IsWindow(window))
        return FALSE;
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Another thread may destroy the menu after the check above; track then answers none, nothing
    // is shown, and the call goes on as if nothing was picked.
    const std::optional<MenuModel::Popup> popup = MenuModel::instance().track(menu, flags, x, y, window);
    const std::optional<UINT_PTR> picked = popup ? Win32::showPopupMenu(*popup, x, y, window) : std::nullopt;
    // Here no message is posted. An item whose id is 0 cannot be told from a dismissed menu.
    if (flags & TPM_RETURNCMD)
        return picked ? BOOL(*picked) : 0;
    // The command word is 16 bits wide: a larger id reaches the window as its low word.
    if (picked)
        PostMessageW(window, WM_COMMAND, LOWORD(*picked), 0);
    // TRUE even when nothing was picked, so it does not promise that a WM_COMMAND follows.
    return TRUE;
}
