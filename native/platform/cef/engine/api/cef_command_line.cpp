/*
 * Makes a new command line on each call, or hands out the process's global one.
 */
#include "cef/cef_command_line.h"

#include "cef/engine/runtime/CommandLine.h"

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new cef_engine::CommandLineImpl; }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() { return cef_engine::globalCommandLine().get(); }
