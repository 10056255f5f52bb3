#pragma once
// Large buffers filled once from start to end (a downloaded body) pay a page fault for every
// 4 KiB page on first touch, and where the kernel runs virtualised each fault costs microseconds:
// 100 MiB of fresh pages took most of a second. Backed by 2 MiB pages, the same buffer faults once
// for every 512 small ones.
// Thread: any.

#include <cstddef>

namespace Vorlyn {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages where
// it can. Advice only: the memory and its contents stay as they are, and a kernel that declines
// keeps ordinary pages. Spans under kMinHugePageSpan are left alone: they save few faults and may
// lie in the allocator's shared heap.
void adviseHugePages(void* data, size_t size);

constexpr size_t kMinHugePageSpan = size_t(8) << 20;

}  // namespace Vorlyn
