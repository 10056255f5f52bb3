/*
 * Wraps one BASS channel behind playback, position and download queries, and turns its sync
 * callbacks into signals. A handle of 0 means there is no channel, and the methods check for it
 * before they call BASS. play, setCurrentTime and writeError post failures as error events, while
 * pause, stop and the volume and time getters only log theirs. Download checks compare byte counts
 * from BASS; the transfer rate comes from the statistics dataReceived stored. Key and source sit
 * behind m_nameMutex because markPurge rewrites them after an incomplete download or a cache write
 * error.
 */
#include "audio/Stream.h"

#include "Util/src/FileSystemUtility.h"
#include "audio/AudioErrors.h"
#include "audio/TransferRateMonitor.h"

namespace Vorlyn {
namespace Audio {

namespace {

// BASS returns this value, -1 as an unsigned 64-bit number, when a position or length query fails.
// It has to be tested before use, or it would pass for an enormous byte count.
constexpr QWORD kAllOnes = ~QWORD(0);
// Fewer missing bytes than this still make a download complete.
constexpr uint64_t kCompletionSlack = 8192;

}  // namespace

Stream::Stream(const QString& source, const QString& key) : m_source(source), m_key(key) {
    VORLYN_LOG(Logging::Trace, "AudioStream") << "source " << m_source << ", key " << m_key;
}

Stream::~Stream() {
    VORLYN_LOG(Logging::Trace, "AudioStream") << "source " << m_source << ", key " << m_key << ", handle " << m_handle;
    freeStream();
}

QString Stream::getSource() const {
    // The copy is made under the lock, since markPurge can replace the string while another thread
    // reads it.
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_source;
}

QString Stream::getKey() const {
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_key;
}

QString Stream::hashedKey() const { return hashStringFnv1(getKey()); }

void Stream::freeStream() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (!m_handle) {
        VORLYN_LOG(Logging::Debug, "AudioStream") << "Null Handle";
        return;
    }
    BASS_ChannelStop(m_handle);
    BASS_StreamFree(m_handle);
    // With the handle at 0 a further call, the destructor's included, returns early. Freeing the
    // stream has also removed its syncs, whose user pointer is this object.
    m_handle = 0;
}

bool Stream::play() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (!m_handle) {
        describeFailure(VORLYN_LOG(Logging::Error, "AudioStream"), kError_StreamNotInitialized)
            .addMetadata(QStringLiteral("key"), hashedKey());
        postErrorEvent(kError_StreamNotInitialized);
        return false;
    }
    // false means no restart, so a paused channel goes on from where it stopped.
    if (BASS_ChannelPlay(m_handle, false)) return true;
    // Read at once into a local, because the next BASS call on this thread overwrites the error
    // code.
    const int code = BASS_ErrorGetCode();
    describeFailure(VORLYN_LOG(Logging::Error, "AudioStream"), code).addMetadata(QStringLiteral("key"), hashedKey());
    postErrorEvent(code);
    return false;
}

bool Stream::pause() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (!m_handle) return false;
    if (BASS_ChannelPause(m_handle)) return true;
    describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
        .addMetadata(QStringLiteral("key"), hashedKey());
    return false;
}

bool Stream::stop() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (m_handle && !BASS_ChannelStop(m_handle))
        describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
            .addMetadata(QStringLiteral("key"), hashedKey());
    return true;
}

double Stream::getVolume() {
    if (!m_handle) return 0.0;
    float volume = 1.0f;
    if (BASS_ChannelGetAttribute(m_handle, BASS_ATTRIB_VOL, &volume)) return volume;
    describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
        .addMetadata(QStringLiteral("key"), hashedKey());
    return 0.0;
}

void Stream::setVolume(double volume) {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (m_handle && !BASS_ChannelSetAttribute(m_handle, BASS_ATTRIB_VOL, static_cast<float>(volume)))
        describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
            .addMetadata(QStringLiteral("key"), hashedKey());
}

double Stream::getCurrentTime() {
    if (!m_handle) return 0.0;
    const QWORD position = BASS_ChannelGetPosition(m_handle, BASS_POS_BYTE);
    if (position == kAllOnes) {
        describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
            .addMetadata(QStringLiteral("key"), hashedKey());
        return 0.0;
    }
    return BASS_ChannelBytes2Seconds(m_handle, position);
}

double Stream::getDuration() {
    if (!m_handle) return 0.0;
    const QWORD length = BASS_ChannelGetLength(m_handle, BASS_POS_BYTE);
    if (length == kAllOnes) {
        describeFailure(VORLYN_LOG(Logging::Warning, "AudioStream"), BASS_ErrorGetCode())
            .addMetadata(QStringLiteral("key"), hashedKey());
        return 0.0;
    }
    return BASS_ChannelBytes2Seconds(m_handle, length);
}

void Stream::setCurrentTime(double seconds) {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    if (!m_handle) return;
    // BASS takes positions in bytes of decoded audio, so the time is converted first; a failed
    // conversion leaves no position to set and ends the seek here.
    const QWORD bytes = BASS_ChannelSeconds2Bytes(m_handle, seconds);
    if (bytes == kAllOnes) {
        const int code = BASS_ErrorGetCode();
        describeFailure(VORLYN_LOG(Logging::Error, "AudioStream"), code).addMetadata(QStringLiteral("key"), hashedKey());
        postErrorEvent(code);
        return;
    }
    if (!BASS_ChannelSetPosition(m_handle, bytes, BASS_POS_BYTE)) {
        const int code = BASS_ErrorGetCode();
        describeFailure(VORLYN_LOG(Logging::Error, "AudioStream"), code).addMetadata(QStringLiteral("key"), hashedKey());
        postErrorEvent(code);
    }
    VORLYN_LOG(Logging::Info, "AudioStream").setEventName(QStringLiteral("scrub")) << " " << "Seconds> " << seconds;
}

uint64_t Stream::getBytesDownloaded() {
    if (!m_handle) return 0;
    const QWORD position = BASS_StreamGetFilePosition(m_handle, BASS_FILEPOS_DOWNLOAD);
    // A failed download-position query counts as everything downloaded, so the file size stands in
    // for it. If that query fails too, the result is 0.
    return position == kAllOnes ? getFileSize() : position;
}

uint64_t Stream::getFileSize() {
    if (!m_handle) return 0;
    const QWORD length = BASS_StreamGetFilePosition(m_handle, BASS_FILEPOS_END);
    return length == kAllOnes ? 0 : length;
}

void Stream::checkBufferComplete() {
    // Compares exactly, without the slack of isComplete: of 100000 bytes, a single missing one
    // holds the signal back.
    if (!(getFileSize() > getBytesDownloaded())) emit bufferComplete();
}

uint32_t Stream::getTransferRate() const {
    const int64_t elapsed = static_cast<int64_t>(m_elapsedMs.load());
    if (elapsed <= 0) return 0;
    // Gives bytes per second: 5000000 bytes in 20000 ms are 250000. The product, 5000000000 here,
    // would not fit in 32 bits, hence the 64-bit cast before multiplying.
    return static_cast<uint32_t>(static_cast<int64_t>(m_bytesReceived.load()) * 1000 / elapsed);
}

void Stream::dataReceived(UrlRequestStats stats) {
    m_bytesReceived = stats.totalBytes();
    m_elapsedMs = static_cast<uint64_t>(stats.duration());
}

void Stream::updateRateMonitor() {
    if (!m_rateMonitor) return;
    // One sample per full 10 seconds of the track, so a long track weighs more than a short one.
    const auto samples = static_cast<uint32_t>(getDuration() / 10.0);
    // The cast cuts off the fraction: 245 seconds give 24 samples, and a track under 10 seconds,
    // or one whose duration query failed, gives 0.
    m_rateMonitor->addSamples(samples, getTransferRate());
}

int Stream::setEndedSync(DWORD handle) {
    // BASS_ChannelSetSync returns 0 on failure, while this method returns 0 on success and the
    // BASS code otherwise. BASS keeps the raw `this`, so the object must live as long as the sync
    // does.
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
    // The stall sync is not tried once the ended sync has failed, so the caller gets the first
    // error.
    return code != 0 ? code : setStallSync(handle);
}

void Stream::Callbacks::ended(HSYNC /*sync*/, DWORD channel, DWORD /*data*/, void* user) {
    VORLYN_LOG(Logging::Trace, "AudioStream") << " handle " << channel;
    static_cast<Stream*>(user)->handleEnded();
}

void Stream::Callbacks::stalled(HSYNC /*sync*/, DWORD channel, DWORD data, void* user) {
    VORLYN_LOG(Logging::Trace, "AudioStream") << " handle " << channel;
    // BASS passes 0 when playback stalls and 1 when it resumes, so the stalled signal goes out for
    // both, with `playing` telling which.
    static_cast<Stream*>(user)->handleStalled(data == 1);
}

void Stream::handleEnded() {
    VORLYN_LOG(Logging::Trace, "AudioStream");
    const bool complete = downloadComplete();
    if (!complete) {
        const uint64_t size = getFileSize();
        // Whole percent, rounded down: 750000 of 1000000 bytes give 75. An unknown size is 0 here
        // and must not be divided by.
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

// Of 100000 bytes, 91809 are enough and 91808 are not. The first branch keeps the unsigned
// subtraction from wrapping on files smaller than the slack, which therefore need their full size.
// Size 0 counts as unknown and so as incomplete.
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
    // Goes out before markPurge, so a slot that runs directly still reads the key and source as
    // they were.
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
    std::lock_guard<std::mutex> lock(m_nameMutex);
    // Uses the members directly because getKey would lock this non-recursive mutex again. A key
    // "abc" becomes "purgeabc", while the source is replaced outright.
    m_key = QStringLiteral("purge") + m_key;
    m_source = QStringLiteral("purge");
}

void Stream::postErrorEvent(int errorCode, const QVariantMap& details) {
    VORLYN_LOG(Logging::Info, "AudioStream")
        .setEventName(QStringLiteral("postErrorEvent"))
        .addMetadata(QStringLiteral("error"), errorCode)
        .addMetadata(QStringLiteral("key"), hashedKey());
    QVariantMap params = details;
    // Goes into a copy of `details`, where it replaces a "source" the caller may have put there.
    params.insert(QStringLiteral("source"), getSource());
    emit error(makeErrorParams(errorCode, params));
}

void Stream::writeError(int fileError) {
    VORLYN_LOG(Logging::Warning, "AudioStream")
        .setEventName(QStringLiteral("cacheWriteError"))
        .addMetadata(QStringLiteral("fileError"), fileError)
        .addMetadata(QStringLiteral("key"), hashedKey());
    postErrorEvent(kError_CacheWriteError, {{QStringLiteral("fileError"), fileError}});
    // Comes after the event, which reads the source and would otherwise report "purge".
    markPurge();
}

}  // namespace Audio
}  // namespace Vorlyn
