// The renderer thread that may use script: set up when a renderer starts and removed at its end,
// with the script engines of its contexts (so the browser's end can stop any script that runs)
// and the settings for uncaught exceptions.
// Thread: install/remove/onScriptThread on TID_RENDERER; the rest from any thread.
#pragma once

class QJSEngine;

namespace cef_engine {

// Makes a toolkit application object when the program has none: a script engine needs one.
void installScriptThread();
void removeScriptThread();
bool onScriptThread();
// Deletes the native records of objects the script engines have collected. A script engine frees
// them with deleteLater, which outside a toolkit event loop only an explicit request delivers;
// the renderer asks between tasks, so a long-lived page does not keep every object native code
// ever made for it until the page goes.
void deleteCollectedObjects();

// The script engines of the living contexts.
void addScriptEngine(QJSEngine* engine);
void removeScriptEngine(QJSEngine* engine);
// Stops every running script (the browser went away).
void interruptScripts();

// The render-process handler's settings for uncaught exceptions: the stack trace's frames, none
// without OnUncaughtException.
void setUncaughtStackSize(int frames);
int uncaughtStackSize();

}  // namespace cef_engine
