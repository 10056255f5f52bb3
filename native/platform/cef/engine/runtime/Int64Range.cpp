#include "cef/engine/runtime/Int64Range.h"

#include <cmath>
#include <limits>

namespace cef_engine {

int64_t clampedToInt64(double value) {
    // -2^63 converts exactly; 2^63 is one past the largest int64. NaN fails both tests.
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) return static_cast<int64_t>(value);
    if (std::isnan(value)) return 0;
    return value > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace cef_engine
