/*
 * Keeps the installed keyboard hooks in one list, in order of installation, and calls their
 * procedures for each key delivered. Installing and removing change the list under g_hooksMutex
 * and then, with the lock released, have the media player follow the change. Delivery works on a
 * copy of the list, so a procedure may itself install or remove hooks without a deadlock.
 */
#include "win32/windows/Hook.h"

#include <mutex>
#include <utility>
#include <vector>

#include "win32/base/LastError.h"
#include "win32/windows/MprisPlayer.h"

namespace Win32 {
namespace {

std::mutex g_hooksMutex;
std::vector<std::pair<HHOOK, HOOKPROC>> g_hooks;
uintptr_t g_nextHook = 0x30010;
DWORD g_failNext = 0;

}  // namespace

void failNextHook(DWORD error) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_failNext = error;
}

size_t installedHookCount() {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    return g_hooks.size();
}

void deliverKey(UINT message, DWORD vkCode) {
    std::vector<std::pair<HHOOK, HOOKPROC>> hooks;
    {
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        // Copied from the back, so the newest hook comes first. A hook removed after this copy is
        // taken may still be called for this key.
        hooks.assign(g_hooks.rbegin(), g_hooks.rend());
    }
    KBDLLHOOKSTRUCT key;
    key.vkCode = vkCode;
    for (const auto& [hook, procedure] : hooks)
        procedure(HC_ACTION, message, reinterpret_cast<LPARAM>(&key));
}

}  // namespace Win32

HHOOK SetWindowsHookExW(INT idHook, HOOKPROC procedure, HINSTANCE, DWORD threadId) {
    HHOOK hook = nullptr;
    {
        std::lock_guard<std::mutex> lock(Win32::g_hooksMutex);
        // Reading the pending error also clears it, so one call fails and the next is served; this
        // comes before the arguments are checked.
        if (const DWORD error = std::exchange(Win32::g_failNext, 0)) {
            SetLastError(error);
            return nullptr;
        }
        if (idHook != WH_KEYBOARD_LL || !procedure || threadId != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Handles are counted, not addresses: 0x30010, then 0x30020. A removed hook's value is not
        // handed out again.
        hook = reinterpret_cast<HHOOK>(Win32::g_nextHook);
        Win32::g_nextHook += 0x10;
        Win32::g_hooks.emplace_back(hook, procedure);
    }
    Win32::MprisPlayer::instance().followHooks();
    return hook;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    {
        std::lock_guard<std::mutex> lock(Win32::g_hooksMutex);
        auto it = Win32::g_hooks.begin();
        while (it != Win32::g_hooks.end() && it->first != hook)
            ++it;
        if (it == Win32::g_hooks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        Win32::g_hooks.erase(it);
    }
    Win32::MprisPlayer::instance().followHooks();
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK, INT, WPARAM, LPARAM) { return 0; }
