#include "bass/NullOutput.h"

#include <thread>

#include "bass/Overrides.h"

namespace bass {
namespace {

// Ours: like a device's buffer, the null output takes this much ahead of its clock.
constexpr uint32_t kLeadMs = 20;
// Fallen further behind than this (a suspended process), the clock starts afresh instead of
// consuming the backlog at once.
constexpr uint32_t kMaxLagMs = 200;

}  // namespace

uint32_t NullOutput::latencyMs() const { return kLeadMs; }

bool NullOutput::write(const int16_t*, size_t frames) {
    const double scale = Overrides::instance().clockScale();
    const auto now = std::chrono::steady_clock::now();
    using Seconds = std::chrono::duration<double>;
    auto dueOf = [&](uint64_t f) {
        double wait = (static_cast<double>(f) / rate_ - kLeadMs / 1000.0) / scale_;
        return base_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(wait));
    };
    if (!started_ || scale != scale_ || now - dueOf(framesSinceBase_) > Seconds(kMaxLagMs / 1000.0 / scale)) {
        started_ = true;
        scale_ = scale;
        base_ = now;
        framesSinceBase_ = 0;
    }
    framesSinceBase_ += frames;
    std::this_thread::sleep_until(dueOf(framesSinceBase_));
    return true;
}

}  // namespace bass
