#include "audio/TransferRateMonitor.h"

#include <algorithm>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Audio {

namespace {
constexpr uint kDefaultWindow = 30;
}

TransferRateMonitor::TransferRateMonitor(QObject* parent) : QObject(parent), mSamples(kDefaultWindow) {
    setObjectName(QStringLiteral("TransferRateMonitor"));
}

void TransferRateMonitor::setWindow(uint windowSize) {
    if (windowSize == mSamples.capacity()) return;
    if (windowSize > kMaxWindow) {
        VORLYN_LOG(Logging::Warning, "TransferRateMonitor")
            .setEventName(QStringLiteral("windowSizeRefused"))
            .addMetadata(QStringLiteral("size"), windowSize)
            .addMetadata(QStringLiteral("max"), kMaxWindow);
        return;
    }
    const size_t kept = std::min<size_t>(mSamples.size(), windowSize);
    boost::circular_buffer<uint32_t> resized(windowSize);
    for (size_t i = 0; i < kept; ++i) resized.push_back(mSamples[i]);
    mSamples.swap(resized);
}

uint TransferRateMonitor::getWindow() const { return static_cast<uint>(mSamples.capacity()); }

uint TransferRateMonitor::getCurrent() const {
    if (mSamples.empty()) return 0;
    return *std::min_element(mSamples.begin(), mSamples.end());
}

void TransferRateMonitor::resetBuffer() { mSamples.clear(); }

void TransferRateMonitor::addSamples(uint count, uint value) {
    if (mSamples.capacity() == 0) return;
    // More than a window's worth leaves only copies of `value`, whatever the count.
    const uint stored = static_cast<uint>(std::min<size_t>(count, mSamples.capacity()));
    for (uint i = 0; i < stored; ++i) mSamples.push_front(value);
}

}  // namespace Audio
}  // namespace Vorlyn
