/*
 * Carries a WebKit view's context menu and incoming URI drags to the browser's client and applies
 * the answer. Signal handlers pass the view's events to the MenuGlue given as their user data. For
 * a menu, WebKit's items are copied into a model, the client edits the model, and the WebKit menu
 * is emptied and rebuilt from it. The frame and parameters stored when a menu shows mark it as
 * open: commands and the dismissal reach the client only while they are set, and the dismissal
 * clears them.
 */
#include "cef/engine/browser/MenuGlue.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/browser/ContextMenu.h"
#include "cef/engine/browser/DragData.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"

namespace cef_engine {
namespace {

struct StockItem {
    WebKitContextMenuAction action;
    int commandId;
    const char* label;
};

// WebKit actions with a command id of the engine's own. Their labels come from here; an action
// that is not listed keeps WebKit's label and gets an id from kWebKitActionBase.
const StockItem kStockItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, MENU_ID_BACK, "Back"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, MENU_ID_FORWARD, "Forward"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, MENU_ID_RELOAD, "Reload"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, MENU_ID_COPY, "Copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, MENU_ID_SELECT_ALL, "Select All"},
};

const StockItem* stockByAction(WebKitContextMenuAction action) {
    for (const StockItem& s : kStockItems)
        if (s.action == action) return &s;
    return nullptr;
}

// The label WebKit gives an item; WebKit tells it only through the GTK action it is made of.
std::string labelOf(WebKitContextMenuItem* item) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // webkit_context_menu_item_get_gaction has no label
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const gchar* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return label ? label : "";
}

// One item of WebKit's menu as the model shows it, with the item kept for the menu shown after.
struct Entry {
    int commandId;
    std::string label;
    WebKitContextMenuItem* item;  // a reference of its own; null for a separator
};

// WebKit takes TRUE as handled and shows no menu, so the result of onContextMenu is inverted.
gboolean onContextMenuSignal(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer glue) {
    return static_cast<MenuGlue*>(glue)->onContextMenu(menu) ? FALSE : TRUE;
}

void onMenuDismissedSignal(WebKitWebView*, gpointer glue) { static_cast<MenuGlue*>(glue)->onDismissed(); }

// The one handler serves all client items; the id stored on the action tells which was chosen.
void onActionSignal(GSimpleAction* action, GVariant*, gpointer glue) {
    const int commandId = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(action), "command-id"));
    static_cast<MenuGlue*>(glue)->onCommand(commandId);
}

void onDragDataReceivedSignal(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                              guint time, gpointer glue) {
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;  // not a URI list: the page takes it as it is
    std::vector<std::string> list;
    for (gchar** u = uris; *u; ++u) list.push_back(*u);
    g_strfreev(uris);
    // An accepted drag returns here and goes on to WebKit's own handling of the signal.
    if (!static_cast<MenuGlue*>(glue)->onDragUris(list)) return;
    // Stopping the emission keeps the data from the handlers still to run, WebKit's included; the
    // zero status then tells the drag's source that no action is possible here.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
}

}  // namespace

MenuGlue::MenuGlue(WebKitWebView* view, BrowserImpl* browser) : view_(view), browser_(browser) {
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenuSignal), this);
    g_signal_connect(view_, "context-menu-dismissed", G_CALLBACK(onMenuDismissedSignal), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(onDragDataReceivedSignal), this);
}

MenuGlue::~MenuGlue() {
    // The handlers hold a bare pointer to this object, so they must go before it does, and the
    // view must still be alive at this point.
    g_signal_handlers_disconnect_by_data(view_, this);
    dropActions();
}

void MenuGlue::dropActions() {
    for (GSimpleAction* a : actions_) {
        // A menu may hold its own reference to the action and keep it alive past the unref below,
        // so the handler is disconnected first.
        g_signal_handlers_disconnect_by_data(a, this);
        g_object_unref(a);
    }
    actions_.clear();
}

bool MenuGlue::onContextMenu(WebKitContextMenu* menu) {
    // The previous menu's actions are kept past its dismissal and released here, or in the
    // destructor if no other menu comes.
    dropActions();
    std::vector<Entry> entries;
    CefRefPtr<MenuModelImpl> model = new MenuModelImpl;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        WebKitContextMenuItem* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) {
            entries.push_back({-1, "", nullptr});
            model->AddSeparator();
            continue;
        }
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        const StockItem* stock = stockByAction(action);
        // An unlisted action numbered 7, for example, becomes command 1007.
        const int id = stock ? stock->commandId : kWebKitActionBase + static_cast<int>(action);
        const std::string label = stock ? stock->label : labelOf(item);
        // The extra reference keeps the item alive when webkit_context_menu_remove_all drops the
        // menu's own.
        entries.push_back({id, label, WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item))});
        model->AddItem(id, label);
    }
    CefRefPtr<CefClient> client = browser_->GetClient();
    CefRefPtr<CefContextMenuHandler> h = client ? client->GetContextMenuHandler() : nullptr;
    CefRefPtr<CefFrame> frame = browser_->GetMainFrame();
    CefRefPtr<CefContextMenuParams> params = new ContextMenuParamsImpl(frame ? frame->GetURL() : CefString());
    // Without a handler the model stays as filled, and the loop below puts the same items back.
    if (h) guardedCall("OnBeforeContextMenu", [&] { h->OnBeforeContextMenu(browser_, frame, params, model.get()); });

    // The menu as the client left it: WebKit's items it kept, in its order, and its own.
    webkit_context_menu_remove_all(menu);
    for (int i = 0; i < model->GetCount(); ++i) {
        const int id = model->GetCommandIdAt(i);
        if (id == -1) {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
            continue;
        }
        // A match is used up by clearing its item, so entries that share an id are taken one by
        // one in WebKit's order. An id with no entry left becomes an item of the client's.
        auto kept = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.item && e.commandId == id; });
        if (kept != entries.end()) {
            webkit_context_menu_append(menu, kept->item);
            // The menu holds its own reference after the append; clearing the pointer also keeps
            // the final loop from releasing this one twice.
            g_object_unref(kept->item);
            kept->item = nullptr;
            continue;
        }
        GSimpleAction* action = g_simple_action_new(("command-" + std::to_string(id)).c_str(), nullptr);
        g_object_set_data(G_OBJECT(action), "command-id", GINT_TO_POINTER(id));
        g_signal_connect(action, "activate", G_CALLBACK(onActionSignal), this);
        // The list takes over the reference from g_simple_action_new, which dropActions releases.
        actions_.push_back(action);
        webkit_context_menu_append(
            menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), model->GetLabelAt(i).ToString().c_str(), nullptr));
    }
    // What still has an item here was removed by the client.
    for (const Entry& e : entries)
        if (e.item) g_object_unref(e.item);
    // Returning before frame_ and params_ are set means that a menu which never showed reports no
    // command and no dismissal.
    if (model->GetCount() == 0) return false;
    frame_ = frame;
    params_ = params;
    return true;
}

void MenuGlue::onCommand(int commandId) {
    if (!params_) return;
    CefRefPtr<CefClient> client = browser_->GetClient();
    CefRefPtr<CefContextMenuHandler> h = client ? client->GetContextMenuHandler() : nullptr;
    if (h) guardedCall("OnContextMenuCommand", [&] { h->OnContextMenuCommand(browser_, frame_, params_, commandId, 0); });
}

void MenuGlue::onDismissed() {
    if (!params_) return;
    CefRefPtr<CefFrame> frame;
    // The state is cleared before the client is called, so a repeated dismissal stops at the check
    // above, and a menu opened from within the call keeps its own frame and parameters.
    frame.swap(frame_);
    params_ = nullptr;
    CefRefPtr<CefClient> client = browser_->GetClient();
    CefRefPtr<CefContextMenuHandler> h = client ? client->GetContextMenuHandler() : nullptr;
    if (h) guardedCall("OnContextMenuDismissed", [&] { h->OnContextMenuDismissed(browser_, frame); });
}

bool MenuGlue::onDragUris(const std::vector<std::string>& uris) {
    std::vector<CefString> names;
    for (const std::string& uri : uris) {
        // Gives null for a URI that names no local file, such as an https one, which is then left
        // out. The client is asked even if no name remains.
        gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (name) names.push_back(name);
        g_free(name);
    }
    CefRefPtr<CefClient> client = browser_->GetClient();
    CefRefPtr<CefDragHandler> h = client ? client->GetDragHandler() : nullptr;
    CefRefPtr<CefDragData> data = new DragDataImpl(std::move(names));
    // Without a handler the drag is accepted.
    bool refused = false;
    if (h) guardedCall("OnDragEnter", [&] { refused = h->OnDragEnter(browser_, data, DRAG_OPERATION_EVERY); });
    return refused;
}

void MenuGlue::testMenu(int commandId) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action :
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    if (onContextMenu(menu)) {
        // The id goes straight to onCommand without being looked up in the menu, so even
        // MENU_ID_RELOAD reaches the client here, whereas in a shown menu WebKit carries out its
        // own items. With -1 the menu is only opened and dismissed.
        if (commandId >= 0) onCommand(commandId);
        onDismissed();
    }
    g_object_unref(menu);
}

}  // namespace cef_engine
