#pragma once
// The process entry of the one executable. It fixes the role from "--type=", holds for a debugger
// when "--waitDebugger=" names the role, hands a GPU process straight to the engine, hands the
// renderer role to its own half (RendererEntry.h), and otherwise: creates the per-user folders,
// makes the application object, lets a second browser start hand its arguments to the first and
// leave, installs local storage (showing the person a rebuild of the store meanwhile, which may
// call the start off: StoreRepairSign.h), initialises, runs the engine's sub-process entry (a
// process with a role the engine does not know ends there) or the browser's message loop, and
// shuts down in order.
// Exit codes: 0 for the browser, for a second start and for a start called off; 1 when a folder
// cannot be created or the engine does not start ("ApplicationInitializationFailed"), once the
// person was told why (StopMessage.h), and when the browser stopped after a failure it told of;
// the engine's code for the renderer and GPU roles.
// Thread: the main thread; call once per process.

#include "app/App.h"

namespace Vorlyn {

int processEntry(int argc, char* argv[]);

// The steps both halves of the entry share, in this order.
// Fixes the role and holds for a debugger that "--waitDebugger=" asks for in this role.
void enterRole(int argc, char* argv[]);
// Names the log after the role and creates the per-user folders; false when one cannot be made, or
// in the browser when the data folder takes no file (a full disk), once the folder and the system's
// reason were told (in the browser also in a desktop message).
bool makeFolders();
// Installs local storage; a browser whose store cannot be opened goes on as on a first run.
void installLocalStorage();
// App::init; false (logged) when the engine does not start.
bool initApp(App& app, const CefMainArgs& mainArgs);

}  // namespace Vorlyn
