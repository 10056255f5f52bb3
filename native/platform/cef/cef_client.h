// CefClient: the browser's handler provider. Null from a getter means the engine's default.
// Callbacks come on TID_UI unless the handler says otherwise.
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_context_menu_handler.h"
#include "cef/cef_dialog_handler.h"
#include "cef/cef_display_handler.h"
#include "cef/cef_drag_handler.h"
#include "cef/cef_jsdialog_handler.h"
#include "cef/cef_keyboard_handler.h"
#include "cef/cef_life_span_handler.h"
#include "cef/cef_load_handler.h"
#include "cef/cef_other_handlers.h"
#include "cef/cef_request_handler.h"

// Gives the engine one object per browser through which it finds the client's handlers and hands
// over messages from the renderer. Each getter returns null here, so a subclass overrides only
// those for the events it wants to see, and the handler it returns then receives the callbacks
// itself. Messages take no such detour: they arrive directly in OnProcessMessageReceived.
class CefClient : public virtual CefBase {
public:
    // The handlers declared in the included headers derive virtually from CefBase, as this class
    // does, so one class can inherit from CefClient and several handlers, share a single CefBase
    // and return `this` from the getters.
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
    virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
    virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
    virtual CefRefPtr<CefFocusHandler> GetFocusHandler() { return nullptr; }
    virtual CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() { return nullptr; }
    virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
    virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    // A message from the renderer of `browser`; true when handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) {
        (void)browser, (void)source_process, (void)message;
        // Without an override each message is reported as not handled.
        return false;
    }
};
