#pragma once
// A Linux errno value as the Windows error code callers of this layer compare against and log.
// Internal to the layer.
// Thread: any; no state.

#include "win32/base/Types.h"

namespace Win32 {

// ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_PATH_NOT_FOUND or ERROR_NOT_ENOUGH_MEMORY for the
// errno values that mean them; `otherwise` for the rest.
LONG statusFromErrno(int error, LONG otherwise);

}  // namespace Win32
