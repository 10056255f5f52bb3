#include "win32/base/Memory.h"

#include <cstdlib>

#include "win32/base/LastError.h"

namespace {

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
