#pragma once
// The process entry of the one executable, in all three roles. It fixes the role from "--type=",
// holds for a debugger when "--waitDebugger=" names the role, hands a GPU process straight to the
// engine, and otherwise: creates the per-user folders, makes the application object, lets a second
// browser start hand its arguments to the first and leave, installs local storage, initialises,
// runs the engine's sub-process entry (a renderer ends there) or the browser's message loop, and
// shuts down in order.
// Exit codes: 0 for the browser and for a second start; 1 when a folder cannot be created (named
// on standard error) or the engine does not start ("ApplicationInitializationFailed"); the
// engine's code for the renderer and GPU roles.
// Thread: the main thread; call once per process.

namespace Vorlyn {

int processEntry(int argc, char* argv[]);

}  // namespace Vorlyn
