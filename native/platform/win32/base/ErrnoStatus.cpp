/*
 * Maps errno values to system error codes by cause, so several share one code; unlisted values,
 * including 0, give `otherwise`.
 */
#include "win32/base/ErrnoStatus.h"

#include <cerrno>

namespace Win32 {

LONG statusFromErrno(int error, LONG otherwise) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return otherwise;
    }
}

}  // namespace Win32
