#pragma once
// File copies as Windows makes them, with its error codes. A copy is written beside the target
// and renamed over it when complete, so a failing copy (a full disk, a vanished source) leaves an
// existing target as it was and no partial file behind. The copy keeps the source's permission
// bits and modification time.
// Thread: any; the last error is per thread.

#include "win32/base/Types.h"

constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_INVALID_NAME = 123;

// Copies `existingFile` to `newFile`, replacing it unless `failIfExists`. FALSE on failure with
// the last error: ERROR_FILE_NOT_FOUND (no source in an existing folder), ERROR_PATH_NOT_FOUND
// (a missing folder on either side), ERROR_ACCESS_DENIED (unreadable source, unwritable folder,
// a folder named as either file), ERROR_DISK_FULL, ERROR_FILE_EXISTS (with `failIfExists`),
// ERROR_SHARING_VIOLATION (a file copied onto itself), ERROR_INVALID_NAME (text that is no file
// name), ERROR_READ_FAULT or ERROR_WRITE_FAULT for other failures, or the code of an injected
// fault (FactSources::fileCopyFault).
BOOL CopyFileW(LPCWSTR existingFile, LPCWSTR newFile, BOOL failIfExists);
