// Doubles that become 64-bit integers: ids, lengths and sizes travel between the processes as
// doubles, and a page hands the engine its numbers as doubles. Converting a double that is not
// finite, or lies beyond 64 bits, is undefined, so every such conversion goes through here.
// Thread: any; stateless.
#pragma once

#include <cstdint>

namespace cef_engine {

// `value` as an int64, its fraction dropped: NaN gives 0, a value beyond the range the nearest
// end of it (2^63, which the largest int64 becomes as a double, gives that int64 back).
int64_t clampedToInt64(double value);

}  // namespace cef_engine
