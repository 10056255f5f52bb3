/*
 * Turns one audio file at a time into PCM chunks by pulling data from an audio library stream.
 * StartDecode opens the stream, reads its format and length and discards the part before the start
 * time; StepDecode then delivers up to one second per call until the end; EndDecode frees the
 * stream and clears the state. The handle m_stream ties them together: non-zero means started,
 * which StartDecode refuses and StepDecode requires. Progress is counted in decoded bytes, with
 * the library's own position as the authority.
 */
#include "cloud/BASSDecoder.h"

#include "Util/src/LogStream.h"

using Vorlyn::Logging;

namespace {

// An error value of the library's 64-bit results.
constexpr QWORD kQwordError = ~QWORD{0};
constexpr DWORD kDwordError = 0xFFFFFFFF;

}  // namespace

BASSDecoder::BASSDecoder()
    : m_supportedExtensions{".wma", ".mp3", ".ogg", ".wav", ".aif", ".aiff", ".flac", ".m4a", ".aac"} {}

// A virtual call made in a destructor resolves to this class, so this runs the EndDecode below;
// with no stream open it returns at once.
BASSDecoder::~BASSDecoder() { EndDecode(); }

bool BASSDecoder::isSupportedExtension(int, const std::string& extension) const {
    return m_supportedExtensions.count(extension) > 0;
}

bool BASSDecoder::StartDecode(const std::wstring& path, int32_t startSeconds, Vorlyn::AudioFormat& format) {
    // Cleared before any check, so every refused start hands back a default format and not the
    // caller's old values.
    format = Vorlyn::AudioFormat();
    if (m_stream) {
        VORLYN_LOG(Logging::Error, "Decoder").setEventName(QStringLiteral("DecoderAlreadyStarted"));
        return false;
    }
    if (path.empty()) {
        VORLYN_LOG(Logging::Error, "Decoder").setEventName(QStringLiteral("EmptyFilePath"));
        return false;
    }
    if (startSeconds < 0) {
        VORLYN_LOG(Logging::Warning, "Decoder")
            .setEventName(QStringLiteral("InvalidStartTime"))
            .addMetadata(QStringLiteral("time"), startSeconds)
            << "Setting to 0";
        startSeconds = 0;
    }
    HSTREAM stream = 0;
    BASS_CHANNELINFO info{};
    if (!IDecoder::openAndGetInfo(path, stream, info)) {
        // The open can fail after it has stored a handle; that stream belongs to this method and
        // is freed here.
        if (stream)
            BASS_StreamFree(stream);
        return false;
    }
    // Every failure from here on frees the new stream, so that the decoder stays idle.
    const int32_t bytesPerSample = (info.flags & BASS_SAMPLE_8BITS) ? 1 : 2;
    const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    if (length == kQwordError) {
        VORLYN_LOG(Logging::Error, "Decoder").setEventName(QStringLiteral("BASS_ChannelGetLengthFailed"));
        BASS_StreamFree(stream);
        return false;
    }
    if (BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED) {
        VORLYN_LOG(Logging::Error, "Decoder").setEventName(QStringLiteral("BASS_ChannelIsActive_Stopped"));
        BASS_StreamFree(stream);
        return false;
    }
    // Bytes per second is channels times sample width times rate: 16-bit stereo at 44100 Hz gives
    // 2 * 2 * 44100 = 176400, so a start at 10 s discards 1764000 bytes.
    const uint32_t bytesPerSecond = info.chans * static_cast<uint32_t>(bytesPerSample) * info.freq;
    const uint32_t skip = bytesPerSecond * static_cast<uint32_t>(startSeconds);
    if (skip != 0 && BASS_ChannelGetData(stream, nullptr, skip) == kDwordError) {
        VORLYN_LOG(Logging::Error, "Decoder")
            .setEventName(QStringLiteral("BASS_ChannelGetDataFailed"))
            .addMetadata(QStringLiteral("error"), BASS_ErrorGetCode());
        BASS_StreamFree(stream);
        return false;
    }
    // Read back and not taken from the skip size, because the file may yield fewer bytes than were
    // asked for.
    const QWORD position = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    if (position == kQwordError) {
        VORLYN_LOG(Logging::Error, "Decoder")
            .setEventName(QStringLiteral("BASS_ChannelGetPositionFailed"))
            .addMetadata(QStringLiteral("error"), BASS_ErrorGetCode());
        BASS_StreamFree(stream);
        return false;
    }

    // Members change only once nothing can fail any more; the handle among them is what marks the
    // decoder as started.
    m_format.channels = static_cast<int32_t>(info.chans);
    m_format.bytesPerSample = bytesPerSample;
    m_format.sampleRate = static_cast<int32_t>(info.freq);
    m_totalLength = length;
    m_startPosition = position;
    m_currentPosition = position;
    m_startTime = startSeconds;
    m_stream = stream;
    format = m_format;
    return true;
}

bool BASSDecoder::isFinished() const {
    // Either sign is enough. The position compared is the one stored by the last start or step,
    // and callers check first that a stream is open.
    return BASS_ChannelIsActive(m_stream) == BASS_ACTIVE_STOPPED || m_currentPosition >= m_totalLength;
}

// False has two meanings, told apart by `finished`: set, the end was reached; not set, the step
// failed and the buffer is empty.
bool BASSDecoder::StepDecode(std::vector<unsigned char>& buffer, bool& finished) {
    buffer.clear();
    finished = false;
    if (!m_stream) {
        VORLYN_LOG(Logging::Error, "Decoder").setEventName(QStringLiteral("NullDecoderStream"));
        return false;
    }
    if (!m_format.isValid()) {
        VORLYN_LOG(Logging::Error, "Decoder").setEventName(QStringLiteral("InvalidAudioHeader"));
        return false;
    }
    if (isFinished()) {
        finished = true;
        return false;
    }
    const uint64_t chunkSize =
        uint64_t(m_format.sampleRate) * uint64_t(m_format.bytesPerSample) * uint64_t(m_format.channels);
    std::vector<unsigned char> chunk(static_cast<uint32_t>(chunkSize), 0);
    if (BASS_ChannelGetData(m_stream, chunk.data(), static_cast<DWORD>(chunk.size())) == kDwordError) {
        VORLYN_LOG(Logging::Error, "Decoder")
            .setEventName(QStringLiteral("BASS_ChannelGetDataFailed"))
            .addMetadata(QStringLiteral("error"), BASS_ErrorGetCode());
        return false;
    }
    const QWORD position = BASS_ChannelGetPosition(m_stream, BASS_POS_BYTE);
    if (position == kQwordError) {
        VORLYN_LOG(Logging::Error, "Decoder")
            .setEventName(QStringLiteral("BASS_ChannelGetPositionFailed"))
            .addMetadata(QStringLiteral("error"), BASS_ErrorGetCode());
        return false;
    }
    // The advance of the position tells how much of the chunk is real data. If a 176400-byte chunk
    // moved it by only 50000, the chunk is cut to 50000, so the zero fill is not passed on as
    // silence.
    const uint32_t decoded = static_cast<uint32_t>(position - m_currentPosition);
    if (chunk.size() > decoded)
        chunk.resize(decoded);
    buffer.swap(chunk);
    m_currentPosition = position;
    // Checked again after the position moved, so the last data arrives together with a false
    // result; a caller must use the buffer before it stops on false.
    if (isFinished()) {
        finished = true;
        return false;
    }
    return true;
}

bool BASSDecoder::EndDecode() {
    if (!m_stream)
        return false;
    if (BASS_ChannelBytes2Seconds(m_stream, m_currentPosition - m_startPosition) < 0) {
        VORLYN_LOG(Logging::Error, "Decoder").setEventName(QStringLiteral("BASS_ChannelBytes2SecondsFailed"));
        return false;
    }
    if (!BASS_StreamFree(m_stream)) {
        VORLYN_LOG(Logging::Error, "Decoder").setEventName(QStringLiteral("BASS_StreamFreeFailed"));
        return false;
    }
    // Reached only after the stream was freed. A failed free keeps the handle and the state, so
    // EndDecode can be called again.
    m_format = Vorlyn::AudioFormat();
    m_totalLength = 0;
    m_startPosition = 0;
    m_currentPosition = 0;
    m_startTime = 0;
    m_stream = 0;
    return true;
}
