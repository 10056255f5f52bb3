#include "audio/SegmentBufferBuilder.h"

namespace Vorlyn {
namespace Audio {

int32_t SegmentBufferBuilder::write(const uint8_t* data, uint32_t length) { return mBuffer->write(data, length); }

PreBuffSegmentBuilder::PreBuffSegmentBuilder(Callback callback, double threshold, UrlRequestStats::Clock clock)
    : mCallback(std::move(callback)), mThreshold(threshold), mClock(std::move(clock)), mStart(mClock()) {}

int32_t PreBuffSegmentBuilder::write(const uint8_t* data, uint32_t length) {
    const int32_t written = SegmentBufferBuilder::write(data, length);
    double buffered = 0;
    if (!mDelivered && mBuffer->duration(buffered) && buffered > mThreshold) {
        const double elapsed = std::chrono::duration<double>(mClock() - mStart).count();
        if (buffered > elapsed) {
            mDelivered = true;
            mCallback(std::make_shared<SegmentBuffer>(*mBuffer));
        }
    }
    return written;
}

}  // namespace Audio
}  // namespace Vorlyn
