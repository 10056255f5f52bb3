/*
 * Offers the page a menu object whose calls become messages to the browser process, and turns the
 * returning pick into a Qt signal. The shorter overloads fill in defaults and end in the fullest
 * one, which takes an index, sends the message and returns the index at once. Return values are
 * decided on this side alone: an index means that a number was taken, and true does not mean that
 * the menu changed. The page has to keep the indexes, since parents, targets and picks are named
 * by them.
 */
#include "desktop/MenuProxy.h"

#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {
namespace Api {

MenuProxy::MenuProxy(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Menu"));
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

void MenuProxy::declareMessageCallbacks() {
    // The name must equal the one MenuManager::menuItemSelected sends.
    registerMessageCallback(CefString("MenuItemSelected_MenuProxy"), this, &MenuProxy::onMenuItemSelected);
}

int MenuProxy::nextMenuIndex() {
    // The test runs before the number is handed out, so 65535 is still used: that call leaves
    // 65536 in the counter, and the next one returns 500 and leaves 501.
    if (m_nextMenuIndex > kLastMenuIndex)
        m_nextMenuIndex = kFirstMenuIndex;
    return m_nextMenuIndex++;
}

void MenuProxy::send(const char* name, const QVariantMap& payload) { sendVariantMap(payload, name, PID_BROWSER); }

// The counter keeps running, so that a late call for an entry from before the reset does not hit a
// new entry with the same number.
void MenuProxy::resetMenus() { send("Reset_MenuManager", {}); }

int MenuProxy::appendSubMenu(const QString& name, int parentMenuIndex) {
    return appendSubMenu(name, QString(), parentMenuIndex);
}

// -1 is never handed out as an index, so the manager finds no such sub-menu and appends to the
// root.
int MenuProxy::appendSubMenu(const QString& name) { return appendSubMenu(name, QString(), -1); }

int MenuProxy::appendSubMenu(const QString& name, const QString& itemId) { return appendSubMenu(name, itemId, -1); }

int MenuProxy::appendSubMenu(const QString& name, const QString& itemId, int parentMenuIndex) {
    const int index = nextMenuIndex();
    // The id travels as "menuId" here but as "itemId" for an item. The keys must match those
    // MenuManager reads, because a missing key gives a default and no error.
    send("AppendSubMenu_MenuManager", {{QStringLiteral("menuIndex"), index},
                                       {QStringLiteral("name"), name},
                                       {QStringLiteral("parentMenuIndex"), parentMenuIndex},
                                       {QStringLiteral("menuId"), itemId}});
    return index;
}

int MenuProxy::appendMenuItem(const QString& name, int parentMenuIndex) {
    return appendMenuItem(name, QString(), parentMenuIndex, QString());
}

int MenuProxy::appendMenuItem(const QString& name, int parentMenuIndex, const QString& itemId) {
    return appendMenuItem(name, QString(), parentMenuIndex, itemId);
}

// With three arguments the types decide the meaning: text before the parent index is a shortcut,
// text after it is an id.
int MenuProxy::appendMenuItem(const QString& name, const QString& shortcutText, int parentMenuIndex) {
    return appendMenuItem(name, shortcutText, parentMenuIndex, QString());
}

int MenuProxy::appendMenuItem(const QString& name, const QString& shortcutText, int parentMenuIndex,
                              const QString& itemId) {
    const int index = nextMenuIndex();
    send("AppendMenuItem_MenuManager", {{QStringLiteral("menuIndex"), index},
                                        {QStringLiteral("name"), name},
                                        {QStringLiteral("shortcutText"), shortcutText},
                                        {QStringLiteral("parentMenuIndex"), parentMenuIndex},
                                        {QStringLiteral("itemId"), itemId}});
    return index;
}

int MenuProxy::appendMenuSeparator(int parentMenuIndex) {
    // Separators draw on the same counter as items, so neighbouring items need not have
    // consecutive indexes: item 500, separator 501, item 502.
    const int index = nextMenuIndex();
    send("AppendMenuSeparator_MenuManager",
         {{QStringLiteral("menuIndex"), index}, {QStringLiteral("parentMenuIndex"), parentMenuIndex}});
    return index;
}

bool MenuProxy::setMenuItemCheckedState(int menuItemIndex, bool checked) {
    send("SetItemCheckState_MenuManager",
         {{QStringLiteral("menuIndex"), menuItemIndex}, {QStringLiteral("isChecked"), checked}});
    return true;
}

bool MenuProxy::setMenuItemRadioCheckedState(int firstMenuItemIndex, int lastMenuItemIndex,
                                             int checkedMenuItemIndex) {
    // The checked entry goes under "menuIndex", although it is the last argument here; swapping
    // the keys would mark the wrong entry.
    send("SetItemRadioCheckState_MenuManager", {{QStringLiteral("menuIndex"), checkedMenuItemIndex},
                                                {QStringLiteral("firstMenuIndex"), firstMenuItemIndex},
                                                {QStringLiteral("lastMenuIndex"), lastMenuItemIndex}});
    return true;
}

bool MenuProxy::enableMenuItem(int menuItemIndex) {
    send("EnableMenuItem_MenuManager",
         {{QStringLiteral("menuIndex"), menuItemIndex}, {QStringLiteral("isEnabled"), true}});
    return true;
}

bool MenuProxy::disableMenuItem(int menuItemIndex) {
    // Shares its message with enableMenuItem; only the flag differs.
    send("EnableMenuItem_MenuManager",
         {{QStringLiteral("menuIndex"), menuItemIndex}, {QStringLiteral("isEnabled"), false}});
    return true;
}

bool MenuProxy::removeMenuItem(int menuItemIndex) {
    send("RemoveMenuItem_MenuManager", {{QStringLiteral("menuIndex"), menuItemIndex}});
    return true;
}

bool MenuProxy::renameMenuItem(const QString& menuText, int menuItemIndex) {
    // The empty shortcut replaces the old one, because the manager rebuilds the whole text: an
    // item shown with a shortcut loses it through this overload.
    return renameMenuItem(menuText, QString(), menuItemIndex);
}

bool MenuProxy::renameMenuItem(const QString& menuText, const QString& shortcutText, int menuItemIndex) {
    send("RenameMenuItem_MenuManager", {{QStringLiteral("menuIndex"), menuItemIndex},
                                        {QStringLiteral("name"), menuText},
                                        {QStringLiteral("shortcutText"), shortcutText}});
    return true;
}

void MenuProxy::showMenuPopup(int xloc, int yloc) {
    send("ShowPopuMenu_MenuManager", {{QStringLiteral("xLocation"), xloc}, {QStringLiteral("yLocation"), yloc}});
}

bool MenuProxy::onMenuItemSelected(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    // An absent index arrives as 0, which lies outside 500 to 65535, so a listener can tell it
    // from a real pick.
    emit signalMenuItemSelected(payloadInt(message, "selectedMenuIndex"));
    return true;
}

}  // namespace Api
}  // namespace Vorlyn
