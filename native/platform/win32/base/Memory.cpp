/*
 * Serves the global, local and COM task allocators from the C heap, with a process-wide count of
 * live blocks for the COM one alone.
 */
#include "win32/base/Memory.h"

#include <atomic>
#include <cstdlib>

#include "win32/base/LastError.h"

namespace {

std::atomic<size_t> coTaskAllocations{0};

void* allocate(UINT flags, SIZE_T bytes) {
    if (flags & GMEM_MOVEABLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A zero-byte fixed block is still a distinct, freeable address.
    const size_t size = bytes == 0 ? 1 : bytes;
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
    if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return allocate(flags, bytes); }

HGLOBAL GlobalFree(HGLOBAL block) {
    std::free(block);
    return nullptr;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return allocate(flags, bytes); }

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}

void* CoTaskMemAlloc(size_t bytes) {
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    // Only a successful allocation is counted, so the count matches the blocks callers must still
    // free.
    if (memory) ++coTaskAllocations;
    return memory;
}

void CoTaskMemFree(void* memory) {
    // Returning here keeps a null free from lowering the count; at 0 the unsigned value would wrap
    // to its maximum.
    if (!memory) return;
    --coTaskAllocations;
    std::free(memory);
}

namespace Win32 {

size_t liveCoTaskAllocations() { return coTaskAllocations; }

}  // namespace Win32
