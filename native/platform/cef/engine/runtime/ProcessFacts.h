// What the kernel tells of running processes: which children a process has, and how much memory
// one holds. The engine bounds what WebKit's processes (its web processes and its network process,
// children of the browser process) hold for a page; the tests watch the same processes.
// A process's files under /proc fail their reads (ESRCH) once it has been reaped, which may be at
// any moment: they are read with read(2), and what a failed read leaves is what was read before it.
// Thread: any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cef_engine {

// The rest of the open file `fd`; what was read before an error.
std::string readToEnd(int fd);
// The file at `path` whole, or what could be read of it; empty when it cannot be opened.
std::string readProcFile(const std::string& path);
// The processes whose parent is `parent` and whose name (the kernel's, its first 15 characters)
// begins with `name`.
std::vector<long> childProcesses(long parent, const std::string& name);
// The resident memory of process `pid` in bytes, or -1 once it has ended (an ended process its
// parent has not reaped yet holds no memory and tells none) or cannot be read.
int64_t residentBytes(long pid);
// What process `pid` holds of its own: its resident anonymous memory and what of it is swapped out,
// in bytes (no file or shared library it maps); -1 as for residentBytes.
int64_t anonymousBytes(long pid);

}  // namespace cef_engine
