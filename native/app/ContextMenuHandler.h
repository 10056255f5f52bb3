#pragma once
// The page never gets a context menu: the menu is emptied before the engine would show it.
// Thread: the engine's UI thread.

#include "platform/cef/cef_context_menu_handler.h"

namespace Vorlyn {

class ContextMenuHandler : public CefContextMenuHandler {
public:
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;

private:
    IMPLEMENT_REFCOUNTING(ContextMenuHandler);
};

}  // namespace Vorlyn
