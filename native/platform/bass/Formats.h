#pragma once
// Which channel type a probed file is, and which built-in plug-in it needs: found from the
// container FFmpeg recognised in the content and the codec of its audio stream (never from the
// file name).
// Thread: any.

#include <cstdint>

namespace bass {

struct Format {
    uint32_t ctype;
    const char* plugin;   // the plug-in's file name, or null for the formats that need none
};

struct Identification {
    const Format* format;   // null when `error` is set
    int error;              // BASS_ERROR_FILEFORM: not a container we play; BASS_ERROR_CODEC: its codec is not
};

// `demuxer` is FFmpeg's input format name, `codecId` an AVCodecID.
Identification identifyFormat(const char* demuxer, int codecId);

// The ADTS stream of BASS_AAC_StreamCreateFileUser.
const Format& adtsFormat();

}  // namespace bass
