#pragma once
// The most recent transfer-rate samples of the player's streams in a sliding window, answering
// with the smallest: a cautious estimate of what the connection delivers. The page reaches it as
// the player's sub-object "TransferRateMonitor"; streams add samples when a segment or a download
// finishes. A sample is a rate in bytes per second.
// Thread: the renderer thread only (the page's calls and the streams' slots); no lock.

#include <QObject>

#include <boost/circular_buffer.hpp>

#include <cstdint>

namespace Vorlyn {
namespace Audio {

class TransferRateMonitor : public QObject {
    Q_OBJECT
public:
    // Windows above this size are refused, whatever the memory could hold.
    static constexpr uint kMaxWindow = 0x3FFFFFFF;

    explicit TransferRateMonitor(QObject* parent = nullptr);

    // Keeps the newest samples that fit. The current size changes nothing; a size above
    // kMaxWindow is refused with a warning and the monitor stays as it was.
    Q_INVOKABLE void setWindow(uint windowSize);
    Q_INVOKABLE uint getWindow() const;
    // The smallest sample in the window, 0 when it holds none.
    Q_INVOKABLE uint getCurrent() const;
    // Removes every sample; the window keeps its size.
    Q_INVOKABLE void resetBuffer();

    // Adds `value` `count` times as the newest samples, each dropping the oldest of a full window.
    void addSamples(uint count, uint value);

private:
    boost::circular_buffer<uint32_t> m_samples;
};

}  // namespace Audio
}  // namespace Vorlyn
