#pragma once
// Tracks for the player, on every service host: GET /standin/tracks/tone.mp3 is a 2-second tone
// (MP3, 44.1 kHz stereo, with its Content-Length), made by FFmpeg's encoders when the stand-in
// starts, so no recording is ever served. A tone that cannot be made is answered 500 with the
// reason (also printed on standard error at start).
// Thread: the tone is made by install, before the server starts; handlers on the worker threads.

#include <string>

#include "Endpoint.h"

namespace Standin {

class ToneTracks : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    std::string m_tone;
    std::string m_error;
};

}  // namespace Standin
