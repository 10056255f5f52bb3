// The renderer thread that may use script: set up when a renderer starts and removed at its end,
// and the settings for uncaught exceptions.
// Thread: install/remove/onScriptThread/deleteCollectedObjects on TID_RENDERER; the rest from any
// thread.
#pragma once

namespace cef_engine {

void installScriptThread();
void removeScriptThread();
bool onScriptThread();
// Frees the native records (handler, accessor, user data) of objects the script engine has
// collected. The engine only notes a collection while it runs, because the records' release runs
// client code that may use script again; the renderer frees them between tasks.
void deleteCollectedObjects();

// The render-process handler's settings for uncaught exceptions: the stack trace's frames, none
// without OnUncaughtException.
void setUncaughtStackSize(int frames);
int uncaughtStackSize();

}  // namespace cef_engine
