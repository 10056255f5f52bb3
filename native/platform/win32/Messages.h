#pragma once
// The system's message texts for the error codes and result codes this layer produces, each
// ending in "\r\n" as the system's texts do. One language; `languageId` is not consulted.
// Thread: any.

#include "win32/base/Types.h"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr DWORD LANG_NEUTRAL = 0x00;
constexpr DWORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) { return (sub << 10) | primary; }

// Only FORMAT_MESSAGE_FROM_SYSTEM is served (else 0 and ERROR_INVALID_PARAMETER); our texts have
// no inserts, so FORMAT_MESSAGE_IGNORE_INSERTS changes nothing. An HRESULT wrapping a system error
// (0x8007xxxx) gets that error's text. With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really an
// LPWSTR* that receives LocalAlloc'ed text (free it with LocalFree) and `size` is the least to
// allocate. Returns the characters stored without the terminator; 0 on failure, with
// ERROR_MR_MID_NOT_FOUND for an unknown code or ERROR_INSUFFICIENT_BUFFER for a short buffer.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);
