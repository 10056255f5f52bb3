/*
 * Clears the engine's default entries from the model in place; CEF shows no menu for an empty
 * model.
 */
#include "app/ContextMenuHandler.h"

namespace Vorlyn {

void ContextMenuHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                             CefRefPtr<CefMenuModel> model) {
    model->Clear();
}

}  // namespace Vorlyn
