#include "bass/Handles.h"

#include <atomic>

namespace bass {

uint32_t newHandle() {
    static std::atomic<uint32_t> next{1};
    uint32_t h = next.fetch_add(1);
    // Four billion handles in one process would wrap; skipping 0 keeps the failure value apart.
    return h ? h : next.fetch_add(1);
}

}  // namespace bass
