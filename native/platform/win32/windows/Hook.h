#pragma once
// The low-level keyboard hook of the Windows API subset. Nothing reads a keyboard: the media keys
// come from the desktop as MPRIS calls while a hook is installed (MprisPlayer.h), on the thread of
// GLib's default main context, and the scripted user presses and releases keys (testing/ScriptedUser.h)
// on its own thread. Every installed hook's procedure is called on the delivering thread, the most
// recently installed first, with WM_KEYDOWN or WM_KEYUP and the key's KBDLLHOOKSTRUCT. Every hook
// is called whatever an earlier one returned, so CallNextHookEx has nothing left to do and
// answers 0.
// Thread: any; the hooks' lock is never held while a procedure runs, nor while the media player
// follows the hooks.

#include "win32/windows/Window.h"

using HHOOK = struct HHOOK__*;
using HOOKPROC = LRESULT (*)(INT code, WPARAM wParam, LPARAM lParam);

constexpr INT WH_KEYBOARD_LL = 13;
constexpr INT HC_ACTION = 0;

constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;

constexpr DWORD VK_MEDIA_NEXT_TRACK = 0xB0;
constexpr DWORD VK_MEDIA_PREV_TRACK = 0xB1;
constexpr DWORD VK_MEDIA_STOP = 0xB2;
constexpr DWORD VK_MEDIA_PLAY_PAUSE = 0xB3;

constexpr LONG ERROR_HOOK_NEEDS_HMOD = 1428;

struct KBDLLHOOKSTRUCT {
    DWORD vkCode = 0;
    DWORD scanCode = 0;
    DWORD flags = 0;
    DWORD time = 0;
    uintptr_t dwExtraInfo = 0;
};

// Only WH_KEYBOARD_LL with a procedure and a thread id of 0 is served (else null with
// ERROR_INVALID_PARAMETER); fails as Win32::failNextHook asks.
HHOOK SetWindowsHookExW(INT idHook, HOOKPROC procedure, HINSTANCE instance, DWORD threadId);
// The last hook's removal gives the media player's name up before it returns, when the caller can
// hold GLib's default main context (MprisPlayer.h).
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, INT code, WPARAM wParam, LPARAM lParam);

namespace Win32 {

// The next SetWindowsHookExW fails with `error` (once).
void failNextHook(DWORD error);
// Hooks installed and not removed.
size_t installedHookCount();
// Calls every installed hook with `message` (WM_KEYDOWN, WM_KEYUP, ...) for the key `vkCode`.
void deliverKey(UINT message, DWORD vkCode);

}  // namespace Win32
