#pragma once
// Handle numbers: one counter for channels, syncs and plug-ins, so a handle is never reused in the
// process and a freed or foreign handle is always recognised as unknown.
// Thread: any.

#include <cstdint>

namespace bass {

// Nonzero, increasing; never the same twice.
uint32_t newHandle();

}  // namespace bass
