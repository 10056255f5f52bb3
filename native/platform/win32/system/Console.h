#pragma once
// Control events: the system, the session or the terminal asking the process to end, handed to
// the routines the process registered. Here they come from POSIX signals: SIGINT is CTRL_C_EVENT,
// SIGHUP CTRL_CLOSE_EVENT (the terminal went away) and SIGTERM CTRL_LOGOFF_EVENT (a desktop
// session ends its programs with it, and so does the system's shutdown).
// The signals are watched from the first routine added until the last one is removed, through
// GLib's default main context: a routine runs on the thread that runs that context (the process's
// main thread), never inside a signal handler, and only while the context is run. Routines are
// called newest first until one answers TRUE; when none does, the process ends as the signal ends
// it by default. Signals other than these three, and the other processes, are not touched: the
// signals' default actions come back with the last routine's removal and are reset for a program
// the process starts.
// Thread: SetConsoleCtrlHandler from any thread; the routines on GLib's main thread.

#include "win32/base/Types.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

// TRUE: the routine took the event and the process goes on.
using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Adds `routine` (again, when added before: it is then called once more per event) or removes its
// newest entry. FALSE with ERROR_INVALID_PARAMETER for a null routine (ignoring CTRL+C is not
// offered) and for the removal of a routine that was not added.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add);
