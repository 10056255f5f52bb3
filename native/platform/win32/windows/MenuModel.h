#pragma once
// The in-memory menus behind Menu.h, and what tests see of them: a menu's tree as text, the
// pop-ups that were shown, and the scripted user's answers to the next pop-ups (which act on the
// real menu shown, Menu.cpp).
// Thread: any; one lock guards the state.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win32/windows/Menu.h"

namespace Win32 {

class MenuModel {
public:
    static MenuModel& instance();

    struct ShownPopup {
        HMENU menu = nullptr;
        UINT flags = 0;
        INT x = 0;
        INT y = 0;
        HWND owner = nullptr;
    };

    // The menu's tree, one entry a line, nested menus indented by two blanks: "#id text" for an
    // item (a tab shown as "\t") followed by " [checked]", " [radio]", " [grayed]" as they apply,
    // "---" for a separator, "> text" for a nested menu. Empty for no menu.
    std::string describe(HMENU menu) const;
    // Every pop-up shown since the last call, oldest first.
    std::vector<ShownPopup> takeShownPopups();
    // Menus that exist now.
    size_t liveMenuCount() const;

    // The next pop-up: the item whose label reads `text` is picked (searched depth first; a grayed
    // or missing item picks nothing), or, without a text, the menu is dismissed.
    void answerNextPopup(std::optional<std::wstring> text);

    // What an item of a menu is (a nested menu's id is 0 here).
    struct ItemState {
        UINT_PTR id = 0;
        std::wstring text;
        bool separator = false;
        bool checked = false;
        bool radio = false;
        bool grayed = false;
    };
    // One entry of a menu as it is to be shown: an item, a separator, or a nested menu with its own.
    struct Entry : ItemState {
        bool nested = false;
        std::vector<Entry> entries;
    };
    struct Popup {
        std::vector<Entry> entries;
        // Whether the scripted user answers it, and how: the label to pick, or none to dismiss.
        bool scripted = false;
        std::optional<std::wstring> answer;
    };

    // --- the API (Menu.h describes each call) ---
    HMENU create();
    BOOL destroy(HMENU menu);
    bool exists(HMENU menu) const;
    BOOL append(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
    DWORD check(HMENU menu, UINT item, UINT flags);
    BOOL radioCheck(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
    BOOL enable(HMENU menu, UINT item, UINT enable);
    BOOL remove(HMENU menu, UINT position, UINT flags);
    BOOL setText(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
    INT count(HMENU menu) const;
    // Records the pop-up and takes the scripted user's next answer; none for no such menu.
    std::optional<Popup> track(HMENU menu, UINT flags, INT x, INT y, HWND owner);

private:
    struct Item : ItemState {
        HMENU subMenu = nullptr;
    };
    struct Menu {
        std::vector<Item> items;
        bool nested = false;
    };
    struct Place {
        Menu* menu = nullptr;
        size_t index = 0;
    };

    MenuModel() = default;
    // Sets ERROR_INVALID_MENU_HANDLE when there is no such menu.
    Menu* require(HMENU menu);
    const Menu* require(HMENU menu) const;
    std::optional<Place> locate(HMENU menu, UINT item, UINT flags);
    std::optional<Place> findById(Menu& menu, UINT_PTR id, int depth);
    std::vector<Entry> entriesOf(const Menu& menu, int depth) const;
    void destroyTree(HMENU menu);
    void describeInto(const Menu& menu, int depth, std::string& out) const;

    mutable std::mutex m_mutex;
    std::map<HMENU, Menu> m_menus;
    std::vector<uintptr_t> m_freed;
    uintptr_t m_nextHandle = 0x20010;
    std::vector<ShownPopup> m_shown;
    std::deque<std::optional<std::wstring>> m_answers;
};

}  // namespace Win32
