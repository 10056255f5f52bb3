/*
 * Answers questions about the running process and thread from /proc, the thread id call and the
 * standard library's sleep.
 */
#include "win32/system/Process.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "win32/base/LastError.h"

BOOL IsDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is 10 characters long, so the number is read from offset 10; strtol skips the
        // tab before it. A tracer id of 0 means nobody is tracing.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0 ? TRUE : FALSE;
    }
    return FALSE;
}

DWORD SleepEx(DWORD milliseconds, BOOL /*alertable*/) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}

DWORD GetCurrentThreadId() { return DWORD(gettid()); }

HINSTANCE GetModuleHandleW(LPCWSTR moduleName) {
    constexpr LONG ERROR_MOD_NOT_FOUND = 126;
    if (moduleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Any stable non-null value names the program.
    static const char self = 0;
    // The variable's address serves as the handle, and its content is never used.
    return reinterpret_cast<HINSTANCE>(const_cast<char*>(&self));
}
