#pragma once
// The calling process and thread: whether a debugger is attached, and sleeping.
// Thread: any.

#include "win32/Types.h"

// TRUE while a tracer (a debugger) is attached to this process, as /proc/self/status's TracerPid
// tells; FALSE when none is or the file cannot be read.
BOOL IsDebuggerPresent();
// Sleeps `milliseconds`; nothing here queues asynchronous calls, so an alertable sleep is never cut
// short. Returns 0.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
