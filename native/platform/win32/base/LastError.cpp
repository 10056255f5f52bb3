/*
 * Keeps one error slot per thread, so one thread's failures leave another thread's slot unchanged.
 */
#include "win32/base/LastError.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

namespace Win32 {

BOOL failWith(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
}

}  // namespace Win32
