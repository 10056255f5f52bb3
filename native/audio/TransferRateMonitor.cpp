/*
 * Samples are kept newest first: addSamples pushes at the front, so a full buffer drops its back,
 * the oldest. setWindow relies on that order when it copies from index 0 into a buffer of the new
 * capacity. getCurrent scans whatever is held at each call, so no minimum has to be kept up to
 * date.
 */
#include "audio/TransferRateMonitor.h"

#include <algorithm>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Audio {

namespace {
constexpr uint kDefaultWindow = 30;
}

// The argument is a capacity, not a fill count: the buffer starts empty.
TransferRateMonitor::TransferRateMonitor(QObject* parent) : QObject(parent), m_samples(kDefaultWindow) {
    setObjectName(QStringLiteral("TransferRateMonitor"));
}

void TransferRateMonitor::setWindow(uint windowSize) {
    if (windowSize == m_samples.capacity()) return;
    if (windowSize > kMaxWindow) {
        VORLYN_LOG(Logging::Warning, "TransferRateMonitor")
            .setEventName(QStringLiteral("windowSizeRefused"))
            .addMetadata(QStringLiteral("size"), windowSize)
            .addMetadata(QStringLiteral("max"), kMaxWindow);
        return;
    }
    const size_t kept = std::min<size_t>(m_samples.size(), windowSize);
    boost::circular_buffer<uint32_t> resized(windowSize);
    // push_back keeps the newest at index 0: going from 5 samples to a window of 3 copies indices
    // 0 to 2 and drops the two oldest.
    for (size_t i = 0; i < kept; ++i) resized.push_back(m_samples[i]);
    m_samples.swap(resized);
}

uint TransferRateMonitor::getWindow() const { return static_cast<uint>(m_samples.capacity()); }

uint TransferRateMonitor::getCurrent() const {
    if (m_samples.empty()) return 0;
    return *std::min_element(m_samples.begin(), m_samples.end());
}

void TransferRateMonitor::resetBuffer() { m_samples.clear(); }

void TransferRateMonitor::addSamples(uint count, uint value) {
    // setWindow accepts 0; nothing is stored then and getCurrent stays 0.
    if (m_samples.capacity() == 0) return;
    // More than a window's worth leaves only copies of `value`, whatever the count.
    const uint stored = static_cast<uint>(std::min<size_t>(count, m_samples.capacity()));
    for (uint i = 0; i < stored; ++i) m_samples.push_front(value);
}

}  // namespace Audio
}  // namespace Vorlyn
