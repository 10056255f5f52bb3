#pragma once
// Tracks for the player, on every service host: GET /standin/tracks/tone.mp3 is a 2-second tone
// (MP3, 44.1 kHz stereo, with its Content-Length), made by FFmpeg's encoders when the stand-in
// starts, so no recording is ever served; GET /standin/tracks/music.mp3 is 15 seconds of the tone
// writer's music-like piece, long enough to fingerprint, made at its first request. A track that
// cannot be made is answered 500 with the reason (the tone's is also printed at start).
// Thread: the tone is made by install, before the server starts; handlers on the worker threads,
// the music once, behind its flag.

#include <mutex>
#include <string>

#include "Endpoint.h"

namespace Standin {

class ToneTracks : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    std::string m_tone;
    std::string m_error;
    std::once_flag m_musicMade;
    std::string m_music;
    std::string m_musicError;
};

}  // namespace Standin
