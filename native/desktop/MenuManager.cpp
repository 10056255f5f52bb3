/*
 * Turns the page's menu messages into calls on the menu operations that a derived class
 * implements, and sends the command of a picked item back to the page. Each message name is bound
 * to one callback, which checks the message, reads its payload by key and calls an operation. No
 * message is queued or reordered here, so the menu grows in the order of the calls: a sub-menu has
 * to be appended before the entries that name it as parent.
 */
#include "desktop/MenuManager.h"

#include <QVariantMap>

#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

// While this base constructor runs, a virtual call reaches MenuManager's own overrides and not a
// derived class's, so the menu operations are still pure here and must not be called.
MenuManager::MenuManager() { ProcessMessageRouter::instance().RegisterMessageHandler(this); }

void MenuManager::declareMessageCallbacks() {
    // These names have to equal the ones MenuProxy sends, letter for letter; since no operation is
    // answered, the page would not learn of a mismatch.
    registerMessageCallback(CefString("Reset_MenuManager"), this, &MenuManager::onReset);
    registerMessageCallback(CefString("AppendSubMenu_MenuManager"), this, &MenuManager::onAppendSubMenu);
    registerMessageCallback(CefString("AppendMenuItem_MenuManager"), this, &MenuManager::onAppendMenuItem);
    registerMessageCallback(CefString("AppendMenuSeparator_MenuManager"), this, &MenuManager::onAppendMenuSeparator);
    registerMessageCallback(CefString("SetItemCheckState_MenuManager"), this, &MenuManager::onSetItemCheckState);
    registerMessageCallback(CefString("SetItemRadioCheckState_MenuManager"), this,
                            &MenuManager::onSetItemRadioCheckState);
    registerMessageCallback(CefString("EnableMenuItem_MenuManager"), this, &MenuManager::onEnableMenuItem);
    registerMessageCallback(CefString("RemoveMenuItem_MenuManager"), this, &MenuManager::onRemoveMenuItem);
    registerMessageCallback(CefString("RenameMenuItem_MenuManager"), this, &MenuManager::onRenameMenuItem);
    // MenuProxy sends this name with the same spelling, so a change has to be made on both sides
    // at once.
    registerMessageCallback(CefString("ShowPopuMenu_MenuManager"), this, &MenuManager::onShowPopupMenu);
}

void MenuManager::setWindowHandle(HWND window) {
    m_window = window;
    // The window is stored first, so that an implementation of the reset can already read
    // windowHandle(). Entries built for an earlier window are lost.
    resetMenus();
}

void MenuManager::menuItemSelected(int command) {
    // The command is the entry's menu index, so a pick of entry 500 returns to the page as 500.
    sendVariantMap(QVariantMap{{QStringLiteral("selectedMenuIndex"), command}}, "MenuItemSelected_MenuProxy",
                   PID_RENDERER);
}

bool MenuManager::onReset(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    resetMenus();
    return true;
}

bool MenuManager::onAppendSubMenu(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    // Without "parentMenuIndex" the parent reads as 0. MenuProxy hands out no index below 500, so
    // 0 is an unknown parent.
    appendSubMenu(payloadInt(message, "menuIndex"), payloadString(message, "name"), payloadString(message, "menuId"),
                  payloadInt(message, "parentMenuIndex"));
    // True is returned even when the operation ignored the call, so it does not tell whether the
    // menu changed.
    return true;
}

bool MenuManager::onAppendMenuItem(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    appendMenuItem(payloadInt(message, "menuIndex"), payloadString(message, "name"),
                   payloadString(message, "shortcutText"), payloadInt(message, "parentMenuIndex"),
                   payloadString(message, "itemId"));
    return true;
}

bool MenuManager::onAppendMenuSeparator(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    appendMenuSeparator(payloadInt(message, "menuIndex"), payloadInt(message, "parentMenuIndex"));
    return true;
}

bool MenuManager::onSetItemCheckState(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    setItemCheckState(payloadInt(message, "menuIndex"), payloadBool(message, "isChecked"));
    return true;
}

bool MenuManager::onSetItemRadioCheckState(CefRefPtr<CefBrowser>, CefProcessId,
                                           CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    // The "menuIndex" key carries the entry to check; the other two bound its group.
    setItemRadioCheckState(payloadInt(message, "firstMenuIndex"), payloadInt(message, "lastMenuIndex"),
                           payloadInt(message, "menuIndex"));
    return true;
}

bool MenuManager::onEnableMenuItem(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    // One message serves both directions. A payload without "isEnabled" reads as false and
    // disables the item.
    if (payloadBool(message, "isEnabled"))
        enableMenuItem(payloadInt(message, "menuIndex"));
    else
        disableMenuItem(payloadInt(message, "menuIndex"));
    return true;
}

bool MenuManager::onRemoveMenuItem(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    removeMenuItem(payloadInt(message, "menuIndex"));
    return true;
}

bool MenuManager::onRenameMenuItem(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    renameMenuItem(payloadString(message, "name"), payloadString(message, "shortcutText"),
                   payloadInt(message, "menuIndex"));
    return true;
}

bool MenuManager::onShowPopupMenu(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    // The callback returns only after the menu has closed, because showMenuPopup does.
    showMenuPopup(payloadInt(message, "xLocation"), payloadInt(message, "yLocation"));
    return true;
}

}  // namespace Vorlyn
