#include "audio/Stream.h"

#include "Util/src/FileSystemUtility.h"
#include "audio/AudioErrors.h"
#include "audio/TransferRateMonitor.h"

namespace Vorlyn {
namespace Audio {

namespace {

constexpr QWORD kAllOnes = ~QWORD(0);
// Fewer missing bytes than this still make a download complete.
constexpr uint64_t kCompletionSlack = 8192;

}  // namespace

Stream::Stream(const QString& source, const QString& key) : mSource(source), mKey(key) {
    VORLYN_LOG(Logging::Trace, "AudioStream") << "source " << mSource << ", key " << mKey;
}

Stream::~Stream() {
    VORLYN_LOG(Logging::Trace, "AudioStream") << "source " << mSource << ", key " << mKey << ", handle " << mHandle;
    freeStream();
}

QString Stream::getSource() const {
    std::lock_guard<std::mutex> lock(mNameMutex);
    return mSource;
}

QString Stream::getKey() const {
    std::lock_guard<std::mutex> lock(mNameMutex);
    return mKey;
}

QString Stream::hashedKey() const { return hashStringFnv1(getKey()); }

void Stream::freeStream() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (!mHandle) {
        VORLYN_LOG(Logging::Debug, "AudioStream") << "Null Handle";
        return;
    }
    BASS_ChannelStop(mHandle);
    BASS_StreamFree(mHandle);
    mHandle = 0;
}

bool Stream::play() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (!mHandle) {
        describeFailure(VORLYN_LOG(Logging::Error, "AudioStream"), kError_StreamNotInitialized)
            .addMetadata(QStringLiteral("key"), hashedKey());
        postErrorEvent(kError_StreamNotInitialized);
        return false;
    }
    if (BASS_ChannelPlay(mHandle, false)) return true;
    const int code = BASS_ErrorGetCode();
    describeFailure(VORLYN_LOG(Logging::Error, "AudioStream"), code).addMetadata(QStringLiteral("key"), hashedKey());
    postErrorEvent(code);
    return false;
}

bool Stream::pause() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (!mHandle) return false;
    if (BASS_ChannelPause(mHandle)) return true;
    describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
        .addMetadata(QStringLiteral("key"), hashedKey());
    return false;
}

bool Stream::stop() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (mHandle && !BASS_ChannelStop(mHandle))
        describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
            .addMetadata(QStringLiteral("key"), hashedKey());
    return true;
}

double Stream::getVolume() {
    if (!mHandle) return 0.0;
    float volume = 1.0f;
    if (BASS_ChannelGetAttribute(mHandle, BASS_ATTRIB_VOL, &volume)) return volume;
    describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
        .addMetadata(QStringLiteral("key"), hashedKey());
    return 0.0;
}

void Stream::setVolume(double volume) {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (mHandle && !BASS_ChannelSetAttribute(mHandle, BASS_ATTRIB_VOL, static_cast<float>(volume)))
        describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
            .addMetadata(QStringLiteral("key"), hashedKey());
}

double Stream::getCurrentTime() {
    if (!mHandle) return 0.0;
    const QWORD position = BASS_ChannelGetPosition(mHandle, BASS_POS_BYTE);
    if (position == kAllOnes) {
        describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
            .addMetadata(QStringLiteral("key"), hashedKey());
        return 0.0;
    }
    return BASS_ChannelBytes2Seconds(mHandle, position);
}

double Stream::getDuration() {
    if (!mHandle) return 0.0;
    const QWORD length = BASS_ChannelGetLength(mHandle, BASS_POS_BYTE);
    if (length == kAllOnes) {
        describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
            .addMetadata(QStringLiteral("key"), hashedKey());
        return 0.0;
    }
    return BASS_ChannelBytes2Seconds(mHandle, length);
}

void Stream::setCurrentTime(double seconds) {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (!mHandle) return;
    const QWORD bytes = BASS_ChannelSeconds2Bytes(mHandle, seconds);
    if (bytes == kAllOnes) {
        const int code = BASS_ErrorGetCode();
        describeFailure(VORLYN_LOG(Logging::Error, "AudioStream"), code).addMetadata(QStringLiteral("key"), hashedKey());
        postErrorEvent(code);
        return;
    }
    if (!BASS_ChannelSetPosition(mHandle, bytes, BASS_POS_BYTE)) {
        const int code = BASS_ErrorGetCode();
        describeFailure(VORLYN_LOG(Logging::Error, "AudioStream"), code).addMetadata(QStringLiteral("key"), hashedKey());
        postErrorEvent(code);
    }
    VORLYN_LOG(Logging::Info, "AudioStream").setEventName(QStringLiteral("scrub")) << " " << "Seconds> " << seconds;
}

uint64_t Stream::getBytesDownloaded() {
    if (!mHandle) return 0;
    const QWORD position = BASS_StreamGetFilePosition(mHandle, BASS_FILEPOS_DOWNLOAD);
    return position == kAllOnes ? getFileSize() : position;
}

uint64_t Stream::getFileSize() {
    if (!mHandle) return 0;
    const QWORD length = BASS_StreamGetFilePosition(mHandle, BASS_FILEPOS_END);
    return length == kAllOnes ? 0 : length;
}

void Stream::checkBufferComplete() {
    if (!(getFileSize() > getBytesDownloaded())) emit bufferComplete();
}

uint32_t Stream::getTransferRate() const {
    const int64_t elapsed = static_cast<int64_t>(mElapsedMs.load());
    if (elapsed <= 0) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(mBytesReceived.load()) * 1000 / elapsed);
}

void Stream::dataReceived(UrlRequestStats stats) {
    mBytesReceived = stats.totalBytes();
    mElapsedMs = static_cast<uint64_t>(stats.duration());
}

void Stream::updateRateMonitor() {
    if (!mRateMonitor) return;
    // One sample per full 10 seconds of the track, so a long track weighs more than a short one.
    const auto samples = static_cast<uint32_t>(getDuration() / 10.0);
    mRateMonitor->addSamples(samples, getTransferRate());
}

int Stream::setEndedSync(DWORD handle) {
    if (BASS_ChannelSetSync(handle, BASS_SYNC_END, 0, &Callbacks::ended, this)) return 0;
    const int code = BASS_ErrorGetCode();
    VORLYN_LOG(Logging::Error, "AudioStream")
        .setEventName(QStringLiteral("setEndedSyncFailed"))
        .addMetadata(QStringLiteral("error"), code);
    return code;
}

int Stream::setStallSync(DWORD handle) {
    if (BASS_ChannelSetSync(handle, BASS_SYNC_STALL, 0, &Callbacks::stalled, this)) return 0;
    const int code = BASS_ErrorGetCode();
    VORLYN_LOG(Logging::Error, "AudioStream")
        .setEventName(QStringLiteral("setStallSyncFailed"))
        .addMetadata(QStringLiteral("error"), code);
    return code;
}

int Stream::setChannelSyncs(DWORD handle) {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    const int code = setEndedSync(handle);
    return code != 0 ? code : setStallSync(handle);
}

void Stream::Callbacks::ended(HSYNC /*sync*/, DWORD channel, DWORD /*data*/, void* user) {
    VORLYN_LOG(Logging::Trace, "AudioStream") << " handle " << channel;
    static_cast<Stream*>(user)->handleEnded();
}

void Stream::Callbacks::stalled(HSYNC /*sync*/, DWORD channel, DWORD data, void* user) {
    VORLYN_LOG(Logging::Trace, "AudioStream") << " handle " << channel;
    static_cast<Stream*>(user)->handleStalled(data == 1);
}

void Stream::handleEnded() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    const bool complete = downloadComplete();
    if (!complete) {
        const uint64_t size = getFileSize();
        const uint64_t percent = size == 0 ? 0 : getBytesDownloaded() * 100 / size;
        VORLYN_LOG(Logging::Error, "AudioStream")
            .setEventName(QString::fromLatin1(errorName(kError_PlayEndedEarly)))
            .addMetadata(QStringLiteral("percent"), static_cast<qulonglong>(percent))
            << " - " << errorText(kError_PlayEndedEarly);
    }
    emit ended(complete);
}

void Stream::handleStalled(bool playing) {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    const uint32_t rate = getTransferRate();
    VORLYN_LOG(Logging::Warning, "AudioStream")
        .setEventName(QStringLiteral("handleStalledStream"))
        .addMetadata(QStringLiteral("transferRate"), rate);
    emit stalled(playing, rate);
}

bool Stream::isComplete(uint64_t fileSize, uint64_t bytes) {
    if (fileSize == 0) return false;
    return fileSize <= kCompletionSlack ? bytes >= fileSize : bytes > fileSize - kCompletionSlack;
}

bool Stream::downloadComplete() {
    const uint64_t size = getFileSize();
    const uint64_t bytes = getBytesDownloaded();
    const bool complete = isComplete(size, bytes);
    if (!complete)
        VORLYN_LOG(Logging::Warning, "AudioStream")
            .setEventName(QStringLiteral("downloadIncomplete"))
            .addMetadata(QStringLiteral("key"), hashedKey())
            .addMetadata(QStringLiteral("bytesBuffered"), static_cast<qulonglong>(bytes))
            .addMetadata(QStringLiteral("fileSize"), static_cast<qulonglong>(size));
    return complete;
}

bool Stream::handleDownloaded() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    const bool complete = downloadComplete();
    emit downloaded(complete);
    if (complete) {
        updateRateMonitor();
        return true;
    }
    VORLYN_LOG(Logging::Warning, "AudioStream")
        .setEventName(QStringLiteral("downloadIncomplete"))
        .addMetadata(QStringLiteral("key"), hashedKey());
    markPurge();
    return false;
}

void Stream::markPurge() {
    std::lock_guard<std::mutex> lock(mNameMutex);
    mKey = QStringLiteral("purge") + mKey;
    mSource = QStringLiteral("purge");
}

void Stream::postErrorEvent(int errorCode, const QVariantMap& details) {
    VORLYN_LOG(Logging::Info, "AudioStream")
        .setEventName(QStringLiteral("postErrorEvent"))
        .addMetadata(QStringLiteral("error"), errorCode)
        .addMetadata(QStringLiteral("key"), hashedKey());
    QVariantMap params = details;
    params.insert(QStringLiteral("source"), getSource());
    emit error(makeErrorParams(errorCode, params));
}

void Stream::writeError(int fileError) {
    VORLYN_LOG(Logging::Warning, "AudioStream")
        .setEventName(QStringLiteral("cacheWriteError"))
        .addMetadata(QStringLiteral("fileError"), fileError)
        .addMetadata(QStringLiteral("key"), hashedKey());
    postErrorEvent(kError_CacheWriteError, {{QStringLiteral("fileError"), fileError}});
    markPurge();
}

}  // namespace Audio
}  // namespace Vorlyn
