/*
 * Maps a demuxer name and codec id to a channel type and the plug-in it requires. The container is
 * matched first and the codec within it, so the same codec can give different types: AAC is one
 * type in ADTS and another in MP4. An unknown container and an unsupported codec in a known one
 * get different errors.
 */
#include "bass/Formats.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstring>

#include "bass/bass.h"

namespace bass {
namespace {

// Results point at these constants, so a caller may keep the pointer for the life of the process.
// The plug-in name is also the key FormatDecoder looks up among the loaded plug-ins.
const Format kVorbis{BASS_CTYPE_STREAM_VORBIS, nullptr};
const Format kMp1{BASS_CTYPE_STREAM_MP1, nullptr};
const Format kMp2{BASS_CTYPE_STREAM_MP2, nullptr};
const Format kMp3{BASS_CTYPE_STREAM_MP3, nullptr};
const Format kAiff{BASS_CTYPE_STREAM_AIFF, nullptr};
const Format kWav{BASS_CTYPE_STREAM_WAV, nullptr};
const Format kWma{BASS_CTYPE_STREAM_WMA, "basswma.dll"};
const Format kWmaMp3{BASS_CTYPE_STREAM_WMA_MP3, "basswma.dll"};
const Format kFlac{BASS_CTYPE_STREAM_FLAC, "bassflac.dll"};
const Format kAac{BASS_CTYPE_STREAM_AAC, "bass_aac.dll"};
const Format kMp4{BASS_CTYPE_STREAM_MP4, "bass_aac.dll"};
const Format kAlac{BASS_CTYPE_STREAM_ALAC, "bass_alac.dll"};
const Format kOpus{BASS_CTYPE_STREAM_OPUS, "bassopus.dll"};

// Plain integer and float samples only; a compressed codec in WAV or AIFF, such as ADPCM, ends as
// BASS_ERROR_CODEC.
bool isPcm(int id) {
    switch (id) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
        return true;
    default:
        return false;
    }
}

const Format* mpegAudio(int id) {
    switch (id) {
    case AV_CODEC_ID_MP1: return &kMp1;
    case AV_CODEC_ID_MP2: return &kMp2;
    case AV_CODEC_ID_MP3: return &kMp3;
    default: return nullptr;
    }
}

// Null stands for a known container whose codec is not supported.
Identification found(const Format* f) { return {f, f ? 0 : BASS_ERROR_CODEC}; }

}  // namespace

// Names are compared whole, so they must be spelled exactly as FFmpeg gives them. demuxer must not
// be null.
Identification identifyFormat(const char* demuxer, int id) {
    auto is = [demuxer](const char* name) { return std::strcmp(demuxer, name) == 0; };
    if (is("mp3")) return found(mpegAudio(id));
    if (is("aac")) return found(id == AV_CODEC_ID_AAC ? &kAac : nullptr);
    if (is("mov,mp4,m4a,3gp,3g2,mj2"))
        return found(id == AV_CODEC_ID_AAC ? &kMp4 : id == AV_CODEC_ID_ALAC ? &kAlac : nullptr);
    if (is("flac")) return found(id == AV_CODEC_ID_FLAC ? &kFlac : nullptr);
    if (is("ogg")) {
        switch (id) {
        // FLAC in Ogg shares the type and plug-in of native FLAC, while Vorbis needs no plug-in.
        case AV_CODEC_ID_VORBIS: return found(&kVorbis);
        case AV_CODEC_ID_OPUS: return found(&kOpus);
        case AV_CODEC_ID_FLAC: return found(&kFlac);
        default: return found(nullptr);
        }
    }
    if (is("asf")) {
        switch (id) {
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
        case AV_CODEC_ID_WMALOSSLESS:
            return found(&kWma);
        case AV_CODEC_ID_MP3: return found(&kWmaMp3);
        default: return found(nullptr);
        }
    }
    if (is("wav")) return found(isPcm(id) ? &kWav : nullptr);
    if (is("aiff")) return found(isPcm(id) ? &kAiff : nullptr);
    return {nullptr, BASS_ERROR_FILEFORM};
}

const Format& adtsFormat() { return kAac; }

}  // namespace bass
