#pragma once
// Tracks for the player, on every service host: GET /standin/tracks/tone.mp3 is a 2-second tone
// (MP3, 44.1 kHz stereo, with its Content-Length), made by FFmpeg's encoders, so no recording is
// ever served; GET /standin/tracks/music.mp3 is 15 seconds of the tone writer's music-like piece,
// long enough to fingerprint. Each is made at its first request. A track that cannot be made is
// answered 500 with the reason (also printed on standard error).
// Thread: handlers on the worker threads; each track is made once, behind its flag.

#include <mutex>
#include <string>

#include "Endpoint.h"
#include "ToneFile.h"

namespace Standin {

class ToneTracks : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    struct Track {
        std::once_flag made;
        std::string bytes;
        std::string error;
    };

    // Answers GET `path` with the track `spec` describes, made into `track` at the first request.
    static void serve(httplib::Server& server, const char* path, const char* what, const ToneFile::Spec& spec,
                      Track& track);

    Track m_tone;
    Track m_music;
};

}  // namespace Standin
