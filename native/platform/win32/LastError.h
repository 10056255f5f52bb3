#pragma once
// The calling thread's last error, as set by the functions of this layer that document it.

#include "win32/Types.h"

DWORD GetLastError();
void SetLastError(DWORD error);
