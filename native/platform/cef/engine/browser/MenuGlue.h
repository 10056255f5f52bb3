// A view's context menu and the drags entering it, handed to the browser's client. The menu WebKit
// makes for the page becomes a CefMenuModel for OnBeforeContextMenu: WebKit's items under the
// engine's command ids (MENU_ID_BACK, ...; an item the engine has no id for gets
// kWebKitActionBase plus WebKit's action number), separators as -1. What the client leaves is what
// shows, in its order; an emptied menu shows nothing. WebKit's own items do what WebKit does; an
// item the client added calls OnContextMenuCommand when chosen; OnContextMenuDismissed follows a
// menu that showed. A drag of a URI list (files from a file manager) gives OnDragEnter with the
// local files it carries; a refused drag does not reach the page.
// Thread: TID_UI; the client is called inside WebKit's signal.
#pragma once

#include <string>
#include <vector>

#include "cef/cef_context_menu_handler.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _GSimpleAction GSimpleAction;

namespace cef_engine {

class BrowserImpl;

class MenuGlue {
public:
    static constexpr int kWebKitActionBase = 1000;

    MenuGlue(WebKitWebView* view, BrowserImpl* browser);
    // Disconnects: a menu still open calls nobody.
    ~MenuGlue();
    MenuGlue(const MenuGlue&) = delete;
    MenuGlue& operator=(const MenuGlue&) = delete;

    // WebKit's menu for the page, changed as the client changed its model; false when the client
    // emptied it, so that nothing shows.
    bool onContextMenu(WebKitContextMenu* menu);
    // A command of the open menu was chosen.
    void onCommand(int commandId);
    void onDismissed();
    // Files entering the view, as a text/uri-list names them; true when the client refused them.
    bool onDragUris(const std::vector<std::string>& uris);

private:
    void dropActions();

public:

    // Test hook: the menu of a plain page (Back, Forward, Reload) is asked for, and `commandId`
    // (>= 0) is chosen from it if it shows.
    void testMenu(int commandId);

private:
    WebKitWebView* const view_;
    BrowserImpl* const browser_;
    // The open menu's frame and parameters; null while none is open.
    CefRefPtr<CefFrame> frame_;
    CefRefPtr<CefContextMenuParams> params_;
    // The actions of the client's items in the open menu.
    std::vector<GSimpleAction*> actions_;
};

}  // namespace cef_engine
