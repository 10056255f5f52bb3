/*
 * Queues stereo blocks and adds them, scaled by volume, to a float mix, reporting the source
 * position reached. push() appends at the back, take() consumes from the front, and both keep
 * frames_ at the total left.
 */
#include "bass/PlayQueue.h"

#include <algorithm>

namespace bass {

void PlayQueue::push(std::vector<int16_t> samples, uint64_t from, uint64_t to) {
    size_t n = samples.size() / 2;
    // An empty block would make take() divide by zero.
    if (n == 0) return;
    frames_ += n;
    blocks_.push_back(Block{std::move(samples), 0, from, to});
}

// An empty queue leaves `position` untouched. Halfway through 480 frames spanning 1000 to 1441, it
// becomes 1220.
size_t PlayQueue::take(float* mix, size_t frames, float volume, uint64_t& position) {
    constexpr float kScale = 1.0f / 32768.0f;
    size_t taken = 0;
    while (taken < frames && !blocks_.empty()) {
        Block& b = blocks_.front();
        size_t total = b.samples.size() / 2;
        size_t n = std::min(frames - taken, total - b.offset);
        const int16_t* src = b.samples.data() + b.offset * 2;
        float* dst = mix + taken * 2;
        for (size_t i = 0; i < n * 2; ++i) dst[i] += src[i] * kScale * volume;
        b.offset += n;
        taken += n;
        frames_ -= n;
        // Output frames map linearly onto the block's source frames.
        position = b.from + (b.to - b.from) * b.offset / total;
        if (b.offset == total) blocks_.pop_front();
    }
    return taken;
}

void PlayQueue::clear() {
    blocks_.clear();
    frames_ = 0;
}

}  // namespace bass
