/*
 * Keeps a tree of Win32 pop-up menus in step with the page's operations and shows it over the
 * owner window. An append finds its parent's menu with holderFor, adds the entry and records its
 * index; later changes find the holding menu with holderOf and address the entry by command.
 * resetMenus or createMenu has to run before the first append, because without a root there is no
 * menu to take the entry and it is dropped.
 */
#include "desktop/MenuManagerWin.h"

#include <string>

#include "Util/src/LogStream.h"
#include "platform/win32/base/LastError.h"

namespace Vorlyn {

namespace {

// The name, and the shortcut after a tab, which the menu shows as its accelerator column; no
// accelerator is registered.
std::wstring itemText(const QString& name, const QString& shortcutText) {
    // "Copy" with "Ctrl+C" becomes "Copy", a tab and "Ctrl+C"; with an empty shortcut no tab is
    // added.
    return (shortcutText.isEmpty() ? name : name + QLatin1Char('\t') + shortcutText).toStdWString();
}

UINT commandOf(int menuIndex) { return static_cast<UINT>(menuIndex); }

}  // namespace

MenuManagerWin::~MenuManagerWin() {
    // DestroyMenu also destroys the sub-menus attached below the root, so the handles in
    // m_subMenus must not be destroyed again.
    if (m_root)
        DestroyMenu(m_root);
}

// Overwrites m_root without destroying the old menu, so a caller that has one must destroy it
// first, as resetMenus does.
void MenuManagerWin::createMenu() { m_root = CreatePopupMenu(); }

void MenuManagerWin::resetMenus() {
    if (m_root)
        DestroyMenu(m_root);
    // The indexes must be copied before the tables are cleared. If sub-menu 500 was reset and a
    // late append still names it as parent, the dead set drops that append; without it, 500 would
    // be unknown and the entry would land in the new root.
    for (const auto& [index, menu] : m_subMenus)
        m_dead.insert(index);
    for (const auto& [index, menu] : m_items)
        m_dead.insert(index);
    m_subMenus.clear();
    m_items.clear();
    createMenu();
}

HMENU MenuManagerWin::holderFor(int parentMenuIndex) const {
    if (m_dead.count(parentMenuIndex))
        return nullptr;
    const auto found = m_subMenus.find(parentMenuIndex);
    return found != m_subMenus.end() ? found->second : m_root;
}

HMENU MenuManagerWin::holderOf(int menuIndex) const {
    const auto found = m_items.find(menuIndex);
    return found != m_items.end() ? found->second : nullptr;
}

void MenuManagerWin::appendSubMenu(int menuIndex, const QString& name, const QString&, int parentMenuIndex) {
    HMENU holder = holderFor(parentMenuIndex);
    if (!holder)
        return;
    // Created only after the parent is known to exist, so a dropped append leaves no unattached
    // menu behind.
    HMENU subMenu = CreatePopupMenu();
    AppendMenuW(holder, MF_POPUP, reinterpret_cast<UINT_PTR>(subMenu), name.toStdWString().c_str());
    // Sub-menus are not entered in m_items, so the check, enable and rename operations, which ask
    // holderOf, pass over an index that names only a sub-menu.
    m_subMenus[menuIndex] = subMenu;
    revive(menuIndex);
}

void MenuManagerWin::appendMenuItem(int menuIndex, const QString& name, const QString& shortcutText,
                                    int parentMenuIndex, const QString&) {
    HMENU holder = holderFor(parentMenuIndex);
    if (!holder)
        return;
    m_items[menuIndex] = holder;
    revive(menuIndex);
    AppendMenuW(holder, MF_STRING, commandOf(menuIndex), itemText(name, shortcutText).c_str());
}

void MenuManagerWin::appendMenuSeparator(int menuIndex, int parentMenuIndex) {
    HMENU holder = holderFor(parentMenuIndex);
    if (!holder)
        return;
    m_items[menuIndex] = holder;
    revive(menuIndex);
    AppendMenuW(holder, MF_SEPARATOR, 0, nullptr);
}

void MenuManagerWin::setItemCheckState(int menuIndex, bool isChecked) {
    if (HMENU holder = holderOf(menuIndex))
        CheckMenuItem(holder, commandOf(menuIndex), MF_BYCOMMAND | (isChecked ? MF_CHECKED : MF_UNCHECKED));
}

void MenuManagerWin::setItemRadioCheckState(int firstMenuIndex, int lastMenuIndex, int checkedMenuIndex) {
    HMENU holder = holderOf(checkedMenuIndex);
    // All three indexes must name live entries, so a group with a removed or dead end is left as
    // it was.
    if (!holder || !holderOf(firstMenuIndex) || !holderOf(lastMenuIndex))
        return;
    // Checks one entry and clears the others of the range in the same menu: with 501 to 503 and
    // 502 checked, 501 and 503 lose their mark.
    CheckMenuRadioItem(holder, commandOf(firstMenuIndex), commandOf(lastMenuIndex), commandOf(checkedMenuIndex),
                       MF_BYCOMMAND);
}

void MenuManagerWin::enableMenuItem(int menuIndex) {
    if (HMENU holder = holderOf(menuIndex))
        EnableMenuItem(holder, commandOf(menuIndex), MF_BYCOMMAND | MF_ENABLED);
}

void MenuManagerWin::disableMenuItem(int menuIndex) {
    if (HMENU holder = holderOf(menuIndex))
        EnableMenuItem(holder, commandOf(menuIndex), MF_BYCOMMAND | MF_GRAYED);
}

void MenuManagerWin::removeMenuItem(int menuIndex) {
    const auto subMenu = m_subMenus.find(menuIndex);
    if (subMenu != m_subMenus.end()) {
        HMENU handle = subMenu->second;
        // The entries held by this sub-menu are forgotten before it is destroyed, or m_items would
        // keep a handle that no longer names their menu.
        for (auto it = m_items.begin(); it != m_items.end();)
            it = it->second == handle ? m_items.erase(it) : std::next(it);
        // The entry is found by the handle's low 32 bits, which hold all of a menu handle's value.
        // DeleteMenu destroys the sub-menu along with its entry.
        DeleteMenu(m_root, static_cast<UINT>(reinterpret_cast<UINT_PTR>(handle)), MF_BYCOMMAND);
        m_subMenus.erase(subMenu);
        return;
    }
    if (HMENU holder = holderOf(menuIndex)) {
        // A separator's identifier is 0, so it stays in the menu; only its index is forgotten.
        DeleteMenu(holder, commandOf(menuIndex), MF_BYCOMMAND);
        m_items.erase(menuIndex);
    }
}

void MenuManagerWin::renameMenuItem(const QString& name, const QString& shortcutText, int menuIndex) {
    HMENU holder = holderOf(menuIndex);
    if (!holder)
        return;
    std::wstring text = itemText(name, shortcutText);
    MENUITEMINFOW info;
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    // The field takes a pointer to writable text, so the string is a local that lives until the
    // call below returns.
    info.dwTypeData = text.data();
    SetMenuItemInfoW(holder, commandOf(menuIndex), FALSE, &info);
}

void MenuManagerWin::showMenuPopup(int xLocation, int yLocation) {
    HWND owner = windowHandle();
    // Must come before the menu is shown: a pop-up whose owner is not in the foreground may stay
    // open when the user clicks outside it.
    SetForegroundWindow(owner);
    RECT rect;
    GetWindowRect(owner, &rect);
    VORLYN_LOG(Logging::Debug, "MenuManagerWin") << "Window is at: top: " << int(rect.top)
                                                 << " bottom: " << int(rect.bottom) << " left: " << int(rect.left)
                                                 << " right: " << int(rect.right);
    // The page names a point of its own view, the window's client area: the outer rectangle's corner
    // lies outside it by the frame and the caption.
    POINT at{xLocation, yLocation};
    // Converts the point in place: with the client area's corner at (108, 131) on the screen, (20,
    // 10) becomes (128, 141).
    ClientToScreen(owner, &at);
    // The result tells only whether the menu could be shown. Closing it without a pick is not an
    // error.
    if (!TrackPopupMenu(m_root, TPM_HORPOSANIMATION | TPM_VERPOSANIMATION, at.x, at.y, 0, owner, nullptr))
        VORLYN_LOG(Logging::Debug, "MenuManagerWin")
            << "error trying to track a popup menu: " << qint64(GetLastError());
    // Lets the menu close properly when the user clicks elsewhere.
    PostMessageW(owner, WM_NULL, 0, 0);
}

}  // namespace Vorlyn
