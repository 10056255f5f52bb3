/*
 * Holds the menus in one map from handle to item list; a nested menu is a map entry of its own,
 * which the parent's item refers to by handle. The calls that work on menus take m_mutex once and
 * then use private helpers, which expect it held and must not lock again, as the mutex is not
 * recursive. Changes to an existing item find it through locate first. For showing, track copies
 * the whole tree out, so the menu on screen needs no lock, and pairs it with the next scripted
 * answer.
 */
#include "win32/windows/MenuModel.h"

#include "text/Utf.h"
#include "win32/base/LastError.h"

namespace Win32 {
namespace {

HMENU handleOf(uintptr_t value) { return reinterpret_cast<HMENU>(value); }

// The result is dereferenced unchecked, so this relies on the conversion giving a value for any
// text under Replace.
std::string utf8(const std::wstring& text) { return *Text::utf32ToUtf8(text, Text::IllFormed::Replace); }

}  // namespace

MenuModel& MenuModel::instance() {
    // Never destroyed: menus may still be torn down by static destructors at exit.
    static MenuModel* model = new MenuModel;
    return *model;
}

MenuModel::Menu* MenuModel::require(HMENU menu) {
    auto found = m_menus.find(menu);
    if (found == m_menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    // A std::map keeps its entries in place, so the pointer survives other menus being added or
    // erased. It is good until this menu is erased, and only while the lock is held.
    return &found->second;
}

const MenuModel::Menu* MenuModel::require(HMENU menu) const { return const_cast<MenuModel*>(this)->require(menu); }

// Looks through all of this menu's own items before entering nested ones, so a direct item wins
// over a nested one with the same id, even if it stands later. A nested menu is matched by its
// handle. The search goes at most 64 levels below the start.
std::optional<MenuModel::Place> MenuModel::findById(Menu& menu, UINT_PTR id, int depth) {
    for (size_t i = 0; i < menu.items.size(); ++i) {
        Item& item = menu.items[i];
        const UINT_PTR itemId = item.subMenu ? reinterpret_cast<UINT_PTR>(item.subMenu) : item.id;
        // Separators keep the id 0; without this test a search for id 0 could stop at one.
        if (!item.separator && itemId == id)
            return Place{&menu, i};
    }
    for (Item& item : menu.items)
        if (item.subMenu && depth < 64)
            if (Menu* nested = require(item.subMenu))
                if (auto place = findById(*nested, id, depth + 1))
                    return place;
    return std::nullopt;
}

// By position only the menu's own items count; by id the place found may lie in a nested menu, so
// callers must use place->menu and not the handle they passed. The index is stale once items are
// erased.
std::optional<MenuModel::Place> MenuModel::locate(HMENU handle, UINT item, UINT flags) {
    Menu* menu = require(handle);
    if (!menu)
        return std::nullopt;
    std::optional<Place> place;
    // MF_BYCOMMAND is 0 and cannot be tested for, so flags without the MF_BYPOSITION bit mean a
    // search by id.
    if (flags & MF_BYPOSITION) {
        if (item < menu->items.size())
            place = Place{menu, item};
    } else {
        place = findById(*menu, item, 0);
    }
    if (!place)
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return place;
}

HMENU MenuModel::create() {
    std::lock_guard<std::mutex> lock(m_mutex);
    uintptr_t value;
    // Freed values go first, from the back of the list. With none freed, the handles run 0x20010,
    // 0x20020 and so on.
    if (!m_freed.empty()) {
        value = m_freed.back();
        m_freed.pop_back();
    } else {
        value = m_nextHandle;
        m_nextHandle += 0x10;
    }
    m_menus[handleOf(value)] = Menu{};
    return handleOf(value);
}

// Frees a menu before those nested in it: destroying 0x20010 with 0x20020 inside leaves 0x20020 at
// the back of m_freed, so the next create returns that one. A handle not in the map is passed over
// without an error code.
void MenuModel::destroyTree(HMENU handle) {
    auto found = m_menus.find(handle);
    if (found == m_menus.end())
        return;
    // The items are moved out first because the erase below ends the entry that holds them, and
    // the loop still needs their handles.
    const std::vector<Item> items = std::move(found->second.items);
    m_menus.erase(found);
    m_freed.push_back(reinterpret_cast<uintptr_t>(handle));
    for (const Item& item : items)
        if (item.subMenu)
            destroyTree(item.subMenu);
}

BOOL MenuModel::destroy(HMENU menu) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!require(menu))
        return FALSE;
    destroyTree(menu);
    return TRUE;
}

bool MenuModel::exists(HMENU menu) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_menus.count(menu) != 0;
}

BOOL MenuModel::append(HMENU handle, UINT flags, UINT_PTR id, LPCWSTR text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Menu* menu = require(handle);
    if (!menu)
        return FALSE;
    // Built aside and added at the very end, so a refused append leaves the menu as it was.
    Item item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.grayed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    item.checked = (flags & MF_CHECKED) != 0;
    if (!item.separator) {
        item.text = text ? text : L"";
        item.id = id;
    }
    if (!item.separator && (flags & MF_POPUP)) {
        const HMENU nested = handleOf(id);
        // The count comes first because operator[] would create an empty menu for an unknown
        // handle.
        Menu* child = m_menus.count(nested) ? &m_menus[nested] : nullptr;
        // A menu hangs in one place only, and never inside itself.
        if (!child || child->nested || nested == handle || findById(*child, reinterpret_cast<UINT_PTR>(handle), 0)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Nothing clears this mark: removing the item destroys the nested menu with it.
        child->nested = true;
        item.subMenu = nested;
        item.id = 0;
    }
    menu->items.push_back(std::move(item));
    return TRUE;
}

DWORD MenuModel::check(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto place = locate(menu, item, flags);
    if (!place)
        return DWORD(-1);
    Item& target = place->menu->items[place->index];
    const DWORD previous = target.checked ? MF_CHECKED : MF_UNCHECKED;
    // The flags carry both the way to search and the new state: 0x0408 checks by position, 0x0400
    // clears by position. The bullet is dropped below, so the item gets a plain check mark.
    target.checked = (flags & MF_CHECKED) != 0;
    target.radio = false;
    return previous;
}

// The range runs over positions, not ids: with ids 10, 50, 12 in that order, first 10, last 12 and
// check 12, the item 50 is cleared as well.
BOOL MenuModel::radioCheck(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto from = locate(menu, first, flags);
    auto to = locate(menu, last, flags);
    auto checked = locate(menu, check, flags);
    // A search by id may end in different nested menus, so the three places must share a menu
    // before their indexes can be compared.
    if (!from || !to || !checked || from->menu != to->menu || checked->menu != from->menu ||
        from->index > to->index || checked->index < from->index || checked->index > to->index) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    for (size_t i = from->index; i <= to->index; ++i) {
        Item& item = from->menu->items[i];
        if (item.separator)
            continue;
        item.checked = (i == checked->index);
        item.radio = item.checked;
    }
    return TRUE;
}

BOOL MenuModel::enable(HMENU menu, UINT item, UINT enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto place = locate(menu, item, enable);
    if (!place)
        return -1;
    Item& target = place->menu->items[place->index];
    const BOOL previous = target.grayed ? MF_GRAYED : MF_ENABLED;
    // MF_ENABLED is 0, so the item is enabled when neither bit is set; MF_DISABLED alone grays it
    // too.
    target.grayed = (enable & (MF_GRAYED | MF_DISABLED)) != 0;
    return previous;
}

BOOL MenuModel::remove(HMENU menu, UINT position, UINT flags) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto place = locate(menu, position, flags);
    if (!place)
        return FALSE;
    // Read before the erase, which destroys the item holding the handle.
    const HMENU nested = place->menu->items[place->index].subMenu;
    place->menu->items.erase(place->menu->items.begin() + static_cast<std::ptrdiff_t>(place->index));
    if (nested)
        destroyTree(nested);
    return TRUE;
}

BOOL MenuModel::setText(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mask must equal MIIM_STRING: combined with any other bit it is refused.
    if (!info || info->cbSize != sizeof(MENUITEMINFOW) || info->fMask != MIIM_STRING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto place = locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!place)
        return FALSE;
    // The text is read up to its terminating null; cch is not consulted.
    place->menu->items[place->index].text = info->dwTypeData ? info->dwTypeData : L"";
    return TRUE;
}

INT MenuModel::count(HMENU menu) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Menu* found = require(menu);
    return found ? INT(found->items.size()) : -1;
}

std::vector<MenuModel::Entry> MenuModel::entriesOf(const Menu& menu, int depth) const {
    std::vector<Entry> entries;
    for (const Item& item : menu.items) {
        // The cast copies the state alone and leaves the handle behind. Past the depth limit a
        // nested menu is still marked as nested, but without entries.
        Entry entry{static_cast<const ItemState&>(item), item.subMenu != nullptr, {}};
        if (const Menu* nested = item.subMenu && depth < 64 ? require(item.subMenu) : nullptr)
            entry.entries = entriesOf(*nested, depth + 1);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<MenuModel::Popup> MenuModel::track(HMENU menu, UINT flags, INT x, INT y, HWND owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Menu* shown = require(menu);
    if (!shown)
        return std::nullopt;
    // Recorded before anything is shown, so a pop-up counts even when there is no display.
    m_shown.push_back(ShownPopup{menu, flags, x, y, owner});
    Popup popup{entriesOf(*shown, 0), !m_answers.empty(), std::nullopt};
    // A waiting answer may itself hold no text, meaning dismiss; scripted tells that apart from no
    // answer waiting.
    if (popup.scripted) {
        popup.answer = std::move(m_answers.front());
        m_answers.pop_front();
    }
    return popup;
}

void MenuModel::answerNextPopup(std::optional<std::wstring> text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(std::move(text));
}

std::vector<MenuModel::ShownPopup> MenuModel::takeShownPopups() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_shown, {});
}

size_t MenuModel::liveMenuCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_menus.size();
}

void MenuModel::describeInto(const Menu& menu, int depth, std::string& out) const {
    const std::string indent(size_t(depth) * 2, ' ');
    for (const Item& item : menu.items) {
        if (item.separator) {
            out += indent + "---\n";
            continue;
        }
        std::wstring shown = item.text;
        // Works on a copy, so the item keeps its tab. The search resumes past the two characters
        // written: a tab at index 1 becomes a backslash and a "t" at 1 and 2, and the next look
        // starts at 3.
        for (size_t at = shown.find(L'\t'); at != std::wstring::npos; at = shown.find(L'\t', at + 2))
            shown.replace(at, 1, L"\\t");
        if (item.subMenu) {
            out += indent + "> " + utf8(shown) + "\n";
            if (const Menu* nested = depth < 64 ? require(item.subMenu) : nullptr)
                describeInto(*nested, depth + 1, out);
            continue;
        }
        out += indent + "#" + std::to_string(item.id) + " " + utf8(shown);
        if (item.checked)
            out += item.radio ? " [radio]" : " [checked]";
        if (item.grayed)
            out += " [grayed]";
        out += "\n";
    }
}

// An unknown menu and an existing one without items both give an empty string.
std::string MenuModel::describe(HMENU menu) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    if (const Menu* found = require(menu))
        describeInto(*found, 0, out);
    return out;
}

}  // namespace Win32
