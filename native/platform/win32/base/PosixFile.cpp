/*
 * Splits paths as text, without touching the disk: "/a/b" gives "/a".
 */
#include "win32/base/PosixFile.h"

namespace Win32 {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace Win32
