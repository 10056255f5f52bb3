/*
 * Answers the stream's questions about time, duration and size from the HLStreamFile and passes
 * the file's events on. A seek takes two steps in a fixed order: the file records the wanted time,
 * then the channel is moved, which makes the library call the file's seek.
 */
#include "audio/HLStream.h"

#include "Util/src/LogStream.h"
#include "audio/AudioErrors.h"
#include "audio/TransferRateMonitor.h"

namespace Vorlyn {
namespace Audio {

// The base class is initialised first, so the source is read before the pointer is moved into
// m_file.
HLStream::HLStream(std::shared_ptr<HLStreamFile> file, const QString& key)
    : Stream(file ? file->source() : QString(), key), m_file(std::move(file)) {}

// The call belongs in this body: when the base destructor runs, m_file has already been released.
HLStream::~HLStream() { freeStream(); }

double HLStream::getCurrentTime() { return m_file ? m_file->getCurrentTime() : 0.0; }

double HLStream::getDuration() { return m_file ? m_file->getDuration() : 0.0; }

uint64_t HLStream::getFileSize() { return m_file ? m_file->getLength() : 0; }

void HLStream::stopDownload() {
    if (m_file) m_file->stopFetching();
}

void HLStream::setCurrentTime(double seconds) {
    if (!m_file) return;
    const double duration = m_file->getDuration();
    if (!(duration > 0.0)) {
        VORLYN_LOG(Logging::Warning, "AudioHLStream")
                .setEventName(QStringLiteral("seekWithoutDuration"))
                .addMetadata(QStringLiteral("key"), hashedKey())
            << " Seconds> " << seconds;
        return;
    }
    if (!m_file->setCurrentTime(seconds)) return;
    const QWORD length = BASS_ChannelGetLength(m_handle, BASS_POS_BYTE);
    // A channel length of 10,000,000 bytes, a duration of 120 s and a seek to 30 s give 2,500,000.
    const auto position = static_cast<QWORD>(static_cast<double>(length) * seconds / duration);
    if (!BASS_ChannelSetPosition(m_handle, position, BASS_POS_BYTE)) {
        // Fetched before anything else, because a later library call on this thread would
        // overwrite the code.
        const int code = BASS_ErrorGetCode();
        describeFailure(VORLYN_LOG(Logging::Error, "AudioHLStream"), code).addMetadata(QStringLiteral("key"), hashedKey());
        postErrorEvent(code);
    }
    VORLYN_LOG(Logging::Info, "AudioHLStream").setEventName(QStringLiteral("scrub")) << " " << "Seconds> " << seconds;
}

void HLStream::hlsStreamStalled(bool playing) { handleStalled(playing); }

void HLStream::networkError(QVariantMap errorParams) {
    if (errorParams.value(QStringLiteral("httpStatus")).toInt() == 403) stop();
    emit error(errorParams);
}

void HLStream::dataReceived(Vorlyn::UrlRequestStats stats) {
    m_bytesReceived += stats.totalBytes();
    m_elapsedMs += static_cast<uint64_t>(stats.duration());
    if (m_rateMonitor) m_rateMonitor->addSamples(1, static_cast<uint>(stats.bandwidth()));
}

}  // namespace Audio
}  // namespace Vorlyn
