#include "win32/windows/PopupMenu.h"

#include <gtk/gtk.h>

#include "text/Utf.h"
#include "win32/windows/GtkSession.h"
#include "win32/windows/WindowView.h"

namespace Win32 {
namespace {

// The system's mnemonic marks as GTK's: "&x" underlines x, "&&" is '&', and '_' stands for itself.
std::string labelOf(const std::wstring& text) {
    std::wstring gtk;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'_') {
            gtk += L"__";
        } else if (text[i] == L'&') {
            if (i + 1 < text.size())
                gtk += text[i + 1] == L'&' ? L'&' : L'_';
            if (i + 1 < text.size() && text[i + 1] == L'&')
                ++i;
        } else {
            gtk += text[i];
        }
    }
    return *Text::utf32ToUtf8(gtk, Text::IllFormed::Replace);
}

// While another program holds the pointer, the menu tries again this often, this many times.
constexpr guint kShowRetryMs = 50;
constexpr int kShowTries = 60;

struct Shown {
    std::optional<UINT_PTR> picked;
    std::function<void()> finished;
    GtkWidget* menu = nullptr;
    HWND owner = nullptr;
    POINT at;
    bool scripted = false;
    bool closing = false;
    int triesLeft = kShowTries;
    guint showSource = 0;
    guint scriptedSource = 0;
    guint ownerWatch = 0;
    std::optional<std::wstring> answer;
};

void onActivate(GtkMenuItem* item, gpointer data) {
    static_cast<Shown*>(data)->picked = reinterpret_cast<UINT_PTR>(g_object_get_data(G_OBJECT(item), "win32-menu-id"));
}

GtkWidget* itemFor(const MenuModel::Entry& entry, Shown& shown);

GtkWidget* menuOf(const std::vector<MenuModel::Entry>& entries, Shown& shown) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuModel::Entry& entry : entries)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), itemFor(entry, shown));
    return menu;
}

GtkWidget* itemFor(const MenuModel::Entry& entry, Shown& shown) {
    if (entry.separator)
        return gtk_separator_menu_item_new();
    const size_t tab = entry.text.find(L'\t');
    GtkWidget* item = entry.checked ? gtk_check_menu_item_new() : gtk_menu_item_new();
    if (entry.checked) {
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), entry.radio);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* label = gtk_label_new_with_mnemonic(labelOf(entry.text.substr(0, tab)).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), item);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    if (tab != std::wstring::npos) {
        GtkWidget* accelerator = gtk_label_new(labelOf(entry.text.substr(tab + 1)).c_str());
        gtk_style_context_add_class(gtk_widget_get_style_context(accelerator), "accelerator");
        gtk_box_pack_end(GTK_BOX(box), accelerator, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(item), box);
    g_object_set_data(G_OBJECT(item), "win32-menu-label", label);
    gtk_widget_set_sensitive(item, !entry.grayed);
    if (entry.nested) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menuOf(entry.entries, shown));
    } else {
        g_object_set_data(G_OBJECT(item), "win32-menu-id", reinterpret_cast<gpointer>(entry.id));
        g_signal_connect(item, "activate", G_CALLBACK(onActivate), &shown);
    }
    return item;
}

// The item whose label reads `text`, depth first; null when there is none.
GtkWidget* findItem(GtkWidget* menu, const std::string& text) {
    GtkWidget* found = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* at = items; at && !found; at = at->next) {
        GtkWidget* item = GTK_WIDGET(at->data);
        GtkWidget* submenu = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
        auto* label = static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), "win32-menu-label"));
        if (submenu)
            found = findItem(submenu, text);
        else if (label && text == gtk_label_get_text(label))
            found = item;
    }
    g_list_free(items);
    return found;
}

// What the scripted user does once the menu is up: a click on the item (one that is grayed does
// nothing), then, if the menu is still open, a click elsewhere.
gboolean answerAsScripted(gpointer data) {
    Shown& shown = *static_cast<Shown*>(data);
    shown.scriptedSource = 0;
    const std::string text = shown.answer ? *Text::utf32ToUtf8(*shown.answer, Text::IllFormed::Replace) : "";
    GtkWidget* item = shown.answer ? findItem(shown.menu, text) : nullptr;
    if (item && gtk_widget_is_sensitive(item))
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(gtk_widget_get_parent(item)), item, TRUE);
    if (gtk_widget_get_visible(shown.menu))
        gtk_menu_shell_cancel(GTK_MENU_SHELL(shown.menu));
    return G_SOURCE_REMOVE;
}

// The menu closes when its owner window goes, as the system's does.
gboolean watchOwner(gpointer data) {
    Shown& shown = *static_cast<Shown*>(data);
    if (IsWindow(shown.owner))
        return G_SOURCE_CONTINUE;
    shown.ownerWatch = 0;
    gtk_menu_shell_cancel(GTK_MENU_SHELL(shown.menu));
    return G_SOURCE_REMOVE;
}

// True the first time only: the menu closes once, whichever way.
bool startClosing(Shown& shown) {
    if (std::exchange(shown.closing, true))
        return false;
    for (guint* source : {&shown.showSource, &shown.scriptedSource, &shown.ownerWatch})
        if (*source)
            g_source_remove(std::exchange(*source, 0));
    return true;
}

void onDeactivate(GtkMenuShell*, gpointer data) {
    if (!startClosing(*static_cast<Shown*>(data)))
        return;
    // Taken down and answered later: a click deactivates the menu before it activates the item.
    g_idle_add(
        [](gpointer data) -> gboolean {
            Shown& shown = *static_cast<Shown*>(data);
            g_signal_handlers_disconnect_by_data(shown.menu, data);
            gtk_widget_destroy(shown.menu);
            std::exchange(shown.finished, nullptr)();
            return G_SOURCE_REMOVE;
        },
        data);
}

// Taken along, open, by the real window it belongs to: nothing was picked.
void onDestroy(GtkWidget*, gpointer data) {
    Shown& shown = *static_cast<Shown*>(data);
    if (startClosing(shown))
        std::exchange(shown.finished, nullptr)();
}

// True when the menu is up; GTK gives up on a menu whose pointer grab failed (another program
// holds the pointer), without telling it to close.
bool tryToShow(Shown& shown) {
    GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
    const GdkRectangle at{shown.at.x, shown.at.y, 1, 1};
    // The menu grabs the pointer that opened it: the call comes from a click the client handled,
    // which GTK has not seen, so the click is told to it.
    GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
    click->button.window = GDK_WINDOW(g_object_ref(root));
    click->button.time = GDK_CURRENT_TIME;
    click->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(click, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(root))));
    gtk_menu_popup_at_rect(GTK_MENU(shown.menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, click);
    gdk_event_free(click);
    return gtk_widget_get_visible(gtk_widget_get_toplevel(shown.menu)) && gtk_widget_get_mapped(shown.menu);
}

void whenShown(Shown& shown) {
    if (shown.owner)
        shown.ownerWatch = g_timeout_add(100, watchOwner, &shown);
    if (shown.scripted)
        shown.scriptedSource = g_idle_add(answerAsScripted, &shown);
}

// Tries again while the pointer is held elsewhere, for a while, then closes the menu unshown.
gboolean showAgain(gpointer data) {
    Shown& shown = *static_cast<Shown*>(data);
    if (tryToShow(shown)) {
        shown.showSource = 0;
        whenShown(shown);
        return G_SOURCE_REMOVE;
    }
    if (--shown.triesLeft > 0)
        return G_SOURCE_CONTINUE;
    shown.showSource = 0;
    g_warning("win32: a pop-up menu could not take the pointer and was not shown");
    onDeactivate(GTK_MENU_SHELL(shown.menu), &shown);
    return G_SOURCE_REMOVE;
}

void popUp(const MenuModel::Popup& popup, INT x, INT y, HWND owner, Shown& shown) {
    shown.menu = menuOf(popup.entries, shown);
    shown.owner = owner;
    shown.at = POINT{x, y};
    shown.scripted = popup.scripted;
    shown.answer = popup.answer;
    if (GtkWindow* window = GtkSession::windowOf(owner))
        gtk_menu_attach_to_widget(GTK_MENU(shown.menu), GTK_WIDGET(window), nullptr);
    g_signal_connect(shown.menu, "deactivate", G_CALLBACK(onDeactivate), &shown);
    g_signal_connect(shown.menu, "destroy", G_CALLBACK(onDestroy), &shown);
    gtk_widget_show_all(shown.menu);
    // The owner brought to the front just before (as a menu's owner is) comes forward now: raised
    // once the menu shows, it would cover the menu wherever no window manager keeps menus on top.
    WindowView::catchUp();
    if (tryToShow(shown))
        whenShown(shown);
    else
        shown.showSource = g_timeout_add(kShowRetryMs, showAgain, &shown);
}

}  // namespace

std::optional<UINT_PTR> showPopupMenu(const MenuModel::Popup& popup, INT x, INT y, HWND owner) {
    Shown shown;
    GtkSession::runModal([&](std::function<void()> finished) {
        shown.finished = std::move(finished);
        popUp(popup, x, y, owner, shown);
        // Also a menu still waiting for the pointer, which no cancel reaches.
        return [&shown] { onDeactivate(GTK_MENU_SHELL(shown.menu), &shown); };
    });
    return shown.picked;
}

}  // namespace Win32
