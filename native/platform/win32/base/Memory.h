#pragma once
// Global and local heap blocks: plain fixed memory (a handle is the block's address). Memory that
// this layer hands out for the caller to free (FormatMessageW's allocated text,
// ConvertSidToStringSidW's text) comes from LocalAlloc; what COM's callers free (an audio mix
// format, a folder browser's choice) from COM's task allocator, CoTaskMemAlloc.
// Thread: any. Failure: a null handle with ERROR_NOT_ENOUGH_MEMORY, or ERROR_INVALID_PARAMETER for
// movable blocks, which this layer does not model.

#include "win32/base/Types.h"

using HGLOBAL = void*;
using HLOCAL = void*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null on success; a null block is accepted and ignored.
HGLOBAL GlobalFree(HGLOBAL block);
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success; a null block is accepted and ignored.
HLOCAL LocalFree(HLOCAL block);

void* CoTaskMemAlloc(size_t bytes);
// Null is accepted.
void CoTaskMemFree(void* memory);

namespace Win32 {

// Blocks from CoTaskMemAlloc not yet freed, so tests can see that a caller freed what it got.
size_t liveCoTaskAllocations();

}  // namespace Win32
