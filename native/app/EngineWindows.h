#pragma once
// Joins the browser engine and the Windows layer in the browser process, where a Windows build
// gets this from the system: the engine's UI loop takes the UI thread's window messages at every
// turn and wakes when one is posted (so the scripted user's close and the window procedures run on
// the UI thread), each browser's window is a window of the model, a child of the main window, whose
// view fills the main window's real window, and a close of the engine's top-level window reaches
// the main window as the user's close. The windows are placed on the real screen's monitor.
// Thread: the main thread, before the engine starts.

namespace Vorlyn {

void connectEngineToWindows();

}  // namespace Vorlyn
