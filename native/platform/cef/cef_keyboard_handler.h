// Keyboard events. Declared for clients that implement it; this engine has no keyboard input and
// never calls it.
#pragma once

#include "cef/cef_browser.h"

enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };

// A default-constructed event is a raw key-down with code 0, no modifiers and both characters
// zero, so a producer sets at least the type for anything else.
struct CefKeyEvent {
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    uint32_t modifiers = 0;
    int windows_key_code = 0;
    int native_key_code = 0;
    bool is_system_key = false;
    char16 character = 0;
    char16 unmodified_character = 0;
    bool focus_on_editable_field = false;
};

typedef void* CefEventHandle;

class CefKeyboardHandler : public virtual CefBase {
public:
    // The default answers false and leaves `*is_keyboard_shortcut` unwritten, so a caller must
    // give that bool a value before the call if it reads it afterwards.
    virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                               bool* is_keyboard_shortcut) {
        (void)browser, (void)event, (void)os_event, (void)is_keyboard_shortcut;
        return false;
    }
    virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) {
        (void)browser, (void)event, (void)os_event;
        return false;
    }
};
