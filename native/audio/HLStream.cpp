#include "audio/HLStream.h"

#include "Util/src/LogStream.h"
#include "audio/AudioErrors.h"
#include "audio/TransferRateMonitor.h"

namespace Vorlyn {
namespace Audio {

HLStream::HLStream(std::shared_ptr<HLStreamFile> file, const QString& key)
    : Stream(file ? file->source() : QString(), key), mFile(std::move(file)) {}

HLStream::~HLStream() { freeStream(); }

double HLStream::getCurrentTime() { return mFile ? mFile->getCurrentTime() : 0.0; }

double HLStream::getDuration() { return mFile ? mFile->getDuration() : 0.0; }

uint64_t HLStream::getFileSize() { return mFile ? mFile->getLength() : 0; }

void HLStream::stopDownload() {
    if (mFile) mFile->stopFetching();
}

void HLStream::setCurrentTime(double seconds) {
    if (!mFile) return;
    const double duration = mFile->getDuration();
    if (!(duration > 0.0)) {
        VORLYN_LOG(Logging::Warning, "AudioHLStream")
                .setEventName(QStringLiteral("seekWithoutDuration"))
                .addMetadata(QStringLiteral("key"), hashedKey())
            << " Seconds> " << seconds;
        return;
    }
    if (!mFile->setCurrentTime(seconds)) return;
    const QWORD length = BASS_ChannelGetLength(mHandle, BASS_POS_BYTE);
    const auto position = static_cast<QWORD>(static_cast<double>(length) * seconds / duration);
    if (!BASS_ChannelSetPosition(mHandle, position, BASS_POS_BYTE)) {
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
    mBytesReceived += stats.totalBytes();
    mElapsedMs += static_cast<uint64_t>(stats.duration());
    if (mRateMonitor) mRateMonitor->addSamples(1, static_cast<uint>(stats.bandwidth()));
}

}  // namespace Audio
}  // namespace Vorlyn
