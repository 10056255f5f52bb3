#pragma once
// Menus of the Windows API subset: pop-up menus holding items (an id, a text, check, radio-check
// and grayed states), separators and nested pop-up menus, in a deterministic in-memory model
// (MenuModel.h). A pop-up menu shown with TrackPopupMenu is a real GtkMenu (PopupMenu.h), modal
// until the user, or the scripted user of tests (testing/ScriptedUser.h), picks an item or closes it;
// without a display nobody is there to choose and the menu closes at once, unchosen.
//
// Ids: an item's id is its command identifier; a nested menu's is its handle. MF_BYCOMMAND
// searches the menu and, depth first, the menus nested in it. A picked item reaches the owner
// window as a posted WM_COMMAND whose wParam carries the id's low 16 bits, as the system's does.
// Handles of destroyed menus are handed out again, the most recently freed first, as the system
// may do.
// Thread: any; the model's lock is never held while a window procedure runs.

#include "win32/windows/Window.h"

using UINT_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_HORPOSANIMATION = 0x0400;
constexpr UINT TPM_VERPOSANIMATION = 0x1000;

constexpr UINT MIIM_STRING = 0x0040;

constexpr LONG ERROR_INVALID_MENU_HANDLE = 1401;
constexpr LONG ERROR_MENU_ITEM_NOT_FOUND = 1456;

struct MENUITEMINFOW {
    UINT cbSize = 0;
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    void* hbmpChecked = nullptr;
    void* hbmpUnchecked = nullptr;
    ULONG_PTR dwItemData = 0;
    LPWSTR dwTypeData = nullptr;
    UINT cch = 0;
    void* hbmpItem = nullptr;
};

HMENU CreatePopupMenu();
// Destroys the menu and every menu nested in it.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// MF_STRING with an id and a text, MF_POPUP with a nested menu's handle as the id (a menu nested
// once already, or the menu itself, fails with ERROR_INVALID_PARAMETER), MF_SEPARATOR (id and text
// not used); MF_GRAYED and MF_CHECKED may be added.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
// The previous check state (MF_CHECKED or MF_UNCHECKED); (DWORD)-1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Checks `check` with a bullet and clears every other item from `first` to `last` (all three in one
// menu); FALSE when they are not.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// The previous state (MF_ENABLED or MF_GRAYED); -1 when there is no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Removes the item; a nested menu is destroyed with it.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Only MIIM_STRING is served: the item takes the text. `info->cbSize` must be sizeof(MENUITEMINFOW).
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
INT GetMenuItemCount(HMENU menu);
// Shows the menu with its top-left corner at (x, y) in screen coordinates, owned by `window`,
// until the user answers. Without TPM_RETURNCMD a pick is posted to the window and the
// result is TRUE; with it the result is the picked id (0 for none).
BOOL TrackPopupMenu(HMENU menu, UINT flags, INT x, INT y, INT reserved, HWND window, const RECT* rect);
