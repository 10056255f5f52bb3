#pragma once
// The calling process and thread: whether a debugger is attached, the thread's id, the program's
// module, and sleeping.
// Thread: any.

#include "win32/base/Types.h"

// TRUE while a tracer (a debugger) is attached to this process, as /proc/self/status's TracerPid
// tells; FALSE when none is or the file cannot be read.
BOOL IsDebuggerPresent();
// The calling thread's system-wide id.
DWORD GetCurrentThreadId();
// The program's own module for a null name; null (ERROR_MOD_NOT_FOUND) for any other, since no
// libraries are loaded by name here.
HINSTANCE GetModuleHandleW(LPCWSTR moduleName);
// Sleeps `milliseconds`; nothing here queues asynchronous calls, so an alertable sleep is never cut
// short. Returns 0.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
