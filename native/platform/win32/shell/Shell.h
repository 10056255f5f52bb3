#pragma once
// The desktop substitute: opening a URL or a file with the handler the desktop chose for it, as
// the shell does, and starting a program detached from this process. In normal use the desktop's
// own opener (xdg-open) or the program is started, detached; while a ScopedShellRecorder lives,
// each call is recorded instead and nothing is started, so tests see what would have been opened
// or started.
// Thread: any.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "win32/base/Types.h"
#include "win32/windows/Window.h"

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

// Starts `program` with `arguments` in this process's working folder; it runs on when this process
// ends. True when it started.
bool startDetachedProgram(const std::wstring& program, const std::vector<std::wstring>& arguments);

// Shows `path` (a file or a folder) in the desktop's file manager: the folder that holds a file,
// or the folder itself. True when the file manager started.
bool revealInFileManager(const std::wstring& path);

struct ShellAction {
    std::wstring operation;  // "open", "reveal", or "start" for a detached program
    std::wstring file;       // what was opened or revealed, or the program
    std::vector<std::wstring> arguments;
};

// Records shell calls instead of performing them, for its lifetime. One at a time. Each recorded
// start of a program or of the file manager reports `startsSucceed`; `onAction`, when given, hears
// each call as it is recorded, on the calling thread.
class ScopedShellRecorder {
public:
    explicit ScopedShellRecorder(bool startsSucceed = true,
                                 std::function<void(const ShellAction&)> onAction = nullptr);
    ~ScopedShellRecorder();
    ScopedShellRecorder(const ScopedShellRecorder&) = delete;
    ScopedShellRecorder& operator=(const ScopedShellRecorder&) = delete;

    std::vector<ShellAction> actions() const;

private:
    friend HINSTANCE(::ShellExecuteW)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    friend bool startDetachedProgram(const std::wstring&, const std::vector<std::wstring>&);
    friend bool revealInFileManager(const std::wstring&);
    void record(const ShellAction& action);

    const bool m_startsSucceed;
    const std::function<void(const ShellAction&)> m_onAction;
    mutable std::mutex m_mutex;
    std::vector<ShellAction> m_actions;
};

}  // namespace Win32
