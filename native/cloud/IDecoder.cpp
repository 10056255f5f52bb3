/*
 * Holds the part of the decoder interface that does not depend on a particular decoder: opening a
 * file through BASS, and the factory that picks BASSDecoder as the implementation.
 */
#include "cloud/IDecoder.h"

#include "Util/src/LogStream.h"
#include "audio/AudioErrors.h"
#include "cloud/BASSDecoder.h"
#include "text/Utf.h"

IDecoder::~IDecoder() = default;

bool IDecoder::openAndGetInfo(const std::wstring& path, HSTREAM& stream, BASS_CHANNELINFO& info) {
    // With BASS_UNICODE the library reads the name as UTF-16, not as this platform's wide text.
    const std::u16string name = Text::utf32ToUtf16(path);
    // Offset and length 0 mean the whole file from its start; the decode flag gives a stream whose
    // samples are fetched by the caller, not played.
    stream = BASS_StreamCreateFile(false, name.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
    if (!stream) {
        const int error = BASS_ErrorGetCode();
        VORLYN_LOG(Vorlyn::Logging::Error, "Decoder")
            .setEventName(QStringLiteral("BASS_StreamCreateFileFailed"))
            .addMetadata(QStringLiteral("errorDesc"), QString::fromUtf8(Vorlyn::Audio::errorText(error)))
            .addMetadata(QStringLiteral("error"), error);
        return false;
    }
    // The stream is not freed on this failure; `stream` still carries it to the caller.
    if (!BASS_ChannelGetInfo(stream, &info)) {
        VORLYN_LOG(Vorlyn::Logging::Error, "Decoder")
            .setEventName(QStringLiteral("BASS_ChannelGetInfoFailed"))
            .addMetadata(QStringLiteral("error"), BASS_ErrorGetCode());
        return false;
    }
    return true;
}

boost::shared_ptr<IDecoder> createDecoder() { return boost::shared_ptr<IDecoder>(new BASSDecoder); }
