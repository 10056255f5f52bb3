// What the kernel tells of running processes, for the tests that watch the processes a program
// starts (WebKit's web and network processes), as the engine reads them: which children a process
// has, and how much memory one holds. Thread: any.
#pragma once

#include <string>
#include <vector>

#include "cef/engine/runtime/ProcessFacts.h"

namespace Vorlyn::Fixture {

using cef_engine::childProcesses;
using cef_engine::readProcFile;
using cef_engine::readToEnd;

// The resident memory of process `pid` in MiB, or -1 once it has ended (or cannot be read).
inline long residentMiB(long pid) {
    const int64_t bytes = cef_engine::residentBytes(pid);
    return bytes < 0 ? -1 : long(bytes >> 20);
}

}  // namespace Vorlyn::Fixture
