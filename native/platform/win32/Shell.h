#pragma once
// The desktop substitute: opening a URL or a file with the handler the desktop chose for it, as
// the shell does. In normal use the desktop's own opener (xdg-open) is started, detached; while a
// ScopedShellRecorder lives, each call is recorded instead and nothing is started, so tests see
// what would have been opened.
// Thread: any.

#include <mutex>
#include <string>
#include <vector>

#include "win32/Types.h"

constexpr INT SW_HIDE = 0;
constexpr INT SW_SHOWNORMAL = 1;

// The shell's failure values (a result of 32 or less is a failure).
constexpr uintptr_t SE_ERR_FNF = 2;
constexpr uintptr_t SE_ERR_NOASSOC = 31;

// Only the "open" operation (or none, which means it) is served: `file` is handed to the opener,
// `parameters` and `directory` are not used. Returns a value above 32 when the opener started;
// SE_ERR_FNF for an empty file, SE_ERR_NOASSOC for another operation or an opener that did not
// start.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);

namespace Win32 {

struct ShellAction {
    std::wstring operation;
    std::wstring file;
};

// Records shell calls instead of performing them, for its lifetime. One at a time.
class ScopedShellRecorder {
public:
    ScopedShellRecorder();
    ~ScopedShellRecorder();
    ScopedShellRecorder(const ScopedShellRecorder&) = delete;
    ScopedShellRecorder& operator=(const ScopedShellRecorder&) = delete;

    std::vector<ShellAction> actions() const;

private:
    friend HINSTANCE(::ShellExecuteW)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    void record(const ShellAction& action);

    mutable std::mutex mutex_;
    std::vector<ShellAction> actions_;
};

}  // namespace Win32
