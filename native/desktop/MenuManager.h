#pragma once
// The browser side of the page's pop-up menus: it takes the page object's ten operation messages
// ("Reset_MenuManager", "AppendSubMenu_MenuManager", "AppendMenuItem_MenuManager",
// "AppendMenuSeparator_MenuManager", "SetItemCheckState_MenuManager",
// "SetItemRadioCheckState_MenuManager", "EnableMenuItem_MenuManager", "RemoveMenuItem_MenuManager",
// "RenameMenuItem_MenuManager", "ShowPopuMenu_MenuManager"), reads their payloads (a missing key
// is 0, empty or false) and calls its operations; the platform form builds the menus. The user's
// pick goes back to the page as "MenuItemSelected_MenuProxy" with "selectedMenuIndex". No
// operation is answered.
// Thread: the browser's UI thread, where the router delivers and the owner window's procedure runs.

#include <QString>

#include "ipc/ProcessMessageHandler.h"
#include "platform/cef/cef_base.h"
#include "platform/win32/base/Types.h"

namespace Vorlyn {

class MenuManager : public ProcessMessageHandler, public virtual CefBase {
public:
    // Registers the ten messages with the process's router.
    MenuManager();

    virtual void resetMenus() = 0;
    virtual void createMenu() = 0;
    virtual void appendSubMenu(int menuIndex, const QString& name, const QString& menuId, int parentMenuIndex) = 0;
    virtual void appendMenuItem(int menuIndex, const QString& name, const QString& shortcutText, int parentMenuIndex,
                                const QString& itemId) = 0;
    virtual void appendMenuSeparator(int menuIndex, int parentMenuIndex) = 0;
    virtual void setItemCheckState(int menuIndex, bool isChecked) = 0;
    virtual void setItemRadioCheckState(int firstMenuIndex, int lastMenuIndex, int checkedMenuIndex) = 0;
    virtual void enableMenuItem(int menuIndex) = 0;
    virtual void disableMenuItem(int menuIndex) = 0;
    virtual void removeMenuItem(int menuIndex) = 0;
    virtual void renameMenuItem(const QString& name, const QString& shortcutText, int menuIndex) = 0;
    // Shows the menu at (x, y) from the owner window's outer top-left corner; returns when the
    // menu closes.
    virtual void showMenuPopup(int xLocation, int yLocation) = 0;

    // The window the menus belong to; starts a fresh, empty menu.
    void setWindowHandle(HWND window);
    HWND windowHandle() const { return m_window; }
    // The owner window received the command of a picked item: the page hears it.
    void menuItemSelected(int command);

protected:
    void declareMessageCallbacks() override;

private:
    bool onReset(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onAppendSubMenu(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onAppendMenuItem(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onAppendMenuSeparator(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onSetItemCheckState(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onSetItemRadioCheckState(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onEnableMenuItem(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onRemoveMenuItem(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onRenameMenuItem(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool onShowPopupMenu(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);

    HWND m_window = nullptr;
};

}  // namespace Vorlyn
