#pragma once
// The role of this process (browser, renderer or gpu), fixed at process entry from the engine's
// "--type=" switch; a process is the browser until told otherwise. Also the entry's other switch,
// "--waitDebugger=", which holds a process of the named role until a debugger is attached.
// Both switches are whole arguments: "--type=" or "--waitDebugger=" followed by lower-case ASCII
// letters and nothing else; the first such argument counts, and text inside another argument
// ("--url=x--type=gpu", "a--type=gpu.txt") never does.
// Thread: set on the main thread before any other thread starts; read from any thread.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace Vorlyn {

// "browser", "renderer" or "gpu" (exact, case-sensitive) set the role; any other name changes nothing.
void setProcessType(const std::wstring& name);
// Sets the role from the value of the first "--type=" switch of `arguments`; without one nothing
// changes (a value that names no role leaves the browser).
void parseProcessTypeSwitch(const QStringList& arguments);

// When the first "--waitDebugger=" switch names this process's role, asks `debuggerPresent` and,
// while it answers false, calls `sleep` (10 ms) and asks again. There is no time limit: the
// switch is for a developer who is about to attach.
void waitForDebuggerIfRequested(const QStringList& arguments, const std::function<bool()>& debuggerPresent,
                                const std::function<void()>& sleep);
// The same with the Windows layer's probe and a 10 ms alertable sleep.
void waitForDebuggerIfRequested(const QStringList& arguments);

std::wstring getProcessTypeName();
bool isBrowserProcess();
bool isRendererProcess();
bool isGpuProcess();

}  // namespace Vorlyn
