#pragma once
// The calling thread's last error, as set by the functions of this layer that document it.

#include "win32/base/Types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace Win32 {

// Sets the calling thread's last error and gives FALSE, as a failing call of the API does.
BOOL failWith(LONG error);

}  // namespace Win32
