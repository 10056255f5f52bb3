#include "Util/src/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace Vorlyn {

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

}  // namespace

void adviseHugePages(void* data, size_t size) {
    if (!data || size < kMinHugePageSpan)
        return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + size) & ~(kHugePage - 1);
    // Refused advice (no huge pages in this kernel) changes nothing: ordinary pages serve.
    if (first < end)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace Vorlyn
