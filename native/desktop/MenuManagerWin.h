#pragma once
// The Windows form of the page's menus: one tree of pop-up menus under a root, shown over the
// owner window. Every entry's menu index is its command identifier; a sub-menu's identifier is its
// handle. Two tables name what the page built: sub-menus (index to their own menu) and items and
// separators (index to the menu holding them). Unknown indexes are ignored without a log; an
// unknown parent means the root.
//
// A reset destroys the whole tree, and with it every handle in both tables; the system may hand
// those handles out again for new menus. So the reset moves every index of both tables to a set of
// dead indexes: an operation on a dead index does nothing and an append under a dead sub-menu is
// dropped (as the destroyed menu would have shown it: not at all), without touching a handle
// that may now name another menu. An index appended again is alive again.
// Thread: the browser's UI thread.

#include <map>
#include <set>

#include "desktop/MenuManager.h"
#include "platform/win32/windows/Menu.h"

namespace Vorlyn {

class MenuManagerWin : public MenuManager {
public:
    MenuManagerWin() = default;
    ~MenuManagerWin() override;

    void resetMenus() override;
    void createMenu() override;
    void appendSubMenu(int menuIndex, const QString& name, const QString& menuId, int parentMenuIndex) override;
    void appendMenuItem(int menuIndex, const QString& name, const QString& shortcutText, int parentMenuIndex,
                        const QString& itemId) override;
    void appendMenuSeparator(int menuIndex, int parentMenuIndex) override;
    void setItemCheckState(int menuIndex, bool isChecked) override;
    void setItemRadioCheckState(int firstMenuIndex, int lastMenuIndex, int checkedMenuIndex) override;
    void enableMenuItem(int menuIndex) override;
    void disableMenuItem(int menuIndex) override;
    void removeMenuItem(int menuIndex) override;
    void renameMenuItem(const QString& name, const QString& shortcutText, int menuIndex) override;
    // Brings the owner window to the front and shows the menu modally; a pick reaches the owner
    // window as WM_COMMAND. A failure to show is logged at DEBUG.
    void showMenuPopup(int xLocation, int yLocation) override;

    // The root pop-up menu (null before the first reset).
    HMENU rootMenu() const { return m_root; }

private:
    // The menu an entry goes into: a live sub-menu's, else the root. Null when the parent is dead.
    HMENU holderFor(int parentMenuIndex) const;
    // The menu holding a live item or separator; null for an unknown or dead index.
    HMENU holderOf(int menuIndex) const;
    // The index is in use again.
    void revive(int menuIndex) { m_dead.erase(menuIndex); }

    HMENU m_root = nullptr;
    std::map<int, HMENU> m_subMenus;
    std::map<int, HMENU> m_items;
    std::set<int> m_dead;

    IMPLEMENT_REFCOUNTING(MenuManagerWin);
};

}  // namespace Vorlyn
