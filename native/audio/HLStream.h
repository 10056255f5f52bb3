#pragma once
// The audio stream of an HLS source: its channel is the audio library's AAC user stream over an
// HLStreamFile, so the playback time, the duration and the length come from the file, and the
// file's stalls and network errors become the stream's own signals. An HLS stream always counts
// as completely downloaded. It frees its channel before it lets go of the file, so the library
// never reads a file that is gone.
// Thread: the renderer thread, as every stream.

#include <memory>

#include "audio/HLStreamFile.h"
#include "audio/Stream.h"

namespace Vorlyn {
namespace Audio {

class HLStream : public Stream {
    Q_OBJECT
public:
    HLStream(std::shared_ptr<HLStreamFile> file, const QString& key);
    ~HLStream() override;

    double getCurrentTime() override;
    // Records the time in the file, then moves the channel proportionally; a stream without a
    // duration yet refuses the seek.
    void setCurrentTime(double seconds) override;
    double getDuration() override;
    uint64_t getBytesDownloaded() override { return getFileSize(); }
    uint64_t getFileSize() override;
    void checkBufferComplete() override {}
    void stopDownload() override;

public slots:
    void hlsStreamStalled(bool playing);
    // A 403 stops the channel first; the map goes on unchanged.
    void networkError(QVariantMap errorParams);
    // One finished segment: the statistics add up, and its bandwidth is one monitor sample.
    void dataReceived(Vorlyn::UrlRequestStats stats) override;

private:
    std::shared_ptr<HLStreamFile> m_file;
};

}  // namespace Audio
}  // namespace Vorlyn
