#pragma once
// The role of this process (browser, renderer or gpu), fixed at process entry from the engine's
// "--type=" switch; a process is the browser until told otherwise.
// Thread: set on the main thread before any other thread starts; read from any thread.

#include <QString>

#include <string>

namespace Vorlyn {

// "browser", "renderer" or "gpu" (exact, case-sensitive) set the role; any other name changes nothing.
void setProcessType(const std::wstring& name);
// Finds the first "--type=<lower-case letters>" anywhere in the command line and sets the role
// from its value; without a match nothing changes.
void parseProcessTypeSwitch(const QString& commandLine);

std::wstring getProcessTypeName();
bool isBrowserProcess();
bool isRendererProcess();
bool isGpuProcess();

}  // namespace Vorlyn
