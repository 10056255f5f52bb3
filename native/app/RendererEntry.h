#pragma once
// The renderer half of the program's entry. WebKit's web process enters it through the program's
// module (renderer_module.cpp): `rendererStart` fixes the role, creates the per-user folders, makes
// the application object, installs local storage, initialises and runs the engine's sub-process
// entry, which sets up the renderer role and returns; the page then runs on the same thread and the
// application object stays until `rendererEnd`, which the engine calls once the browser has gone
// and which shuts down in order and releases it.
// `rendererStart` returns 0 once the role is up. Otherwise it has shut down already and returns 1
// when a folder cannot be created (named on standard error) or the engine does not start
// ("ApplicationInitializationFailed"), or the engine's code when it refused the role (as it does
// outside a web process).
// Thread: the process's main thread (TID_RENDERER once the engine runs); each once per process.

namespace Vorlyn {

int rendererStart(int argc, char* argv[]);
void rendererEnd();

}  // namespace Vorlyn
