#pragma once
// An HLS stream of a tone, on every service host: GET /standin/hls/tone.m3u8 is the media
// playlist (LF line ends, absolute segment URLs on the host asked, "#EXT-X-ENDLIST") of a 5-second
// tone in transport-stream segments of 2 seconds, the last one short; GET /standin/hls/tone<n>.ts
// are the segments (AAC in ADTS). FFmpeg's encoder and HLS muxer make them the first time any of
// them is asked for. A stream that cannot be made is answered 500 with the reason (also printed on
// standard error then). The playlist takes test scenarios in its query: "expire" adds the header
// "X-Vorlyn-Expire", "items=<n>" keeps the first n segments, and "scripted=<name>" points segment
// i at the scripted answers "<name>-<i>" with the answers given as "s<i>" values (for a segment
// without any, its plain answer). The segments and the playlist on www.tarsek.com are also the
// scripted answers' bodies "hls<i>" and "tone.m3u8"; "hls01" is the first two segments as one.
// Thread: install before the server starts; the stream is made once, on the worker thread that
// first asks for it, while any other waits.

#include <mutex>
#include <string>
#include <vector>

#include "Endpoint.h"
#include "ScriptedAnswers.h"

namespace Standin {

class HlsTone : public Endpoint {
public:
    explicit HlsTone(ScriptedAnswers& scripted) : m_scripted(scripted) {}
    void install(httplib::Server& server) override;

    // The media playlist of the stand-in's tone (its last installed one) on `host`, for endpoints
    // that hand it out in other forms; empty when the stream could not be made.
    static std::string playlistOn(const std::string& host);

private:
    struct Segment {
        double seconds;
        std::string bytes;
    };

    // Makes the stream on the first call; whether it could be made.
    bool made();
    // Segment `index`'s bytes; empty when there is no such segment.
    std::string segmentBytes(int index);
    std::string playlist(const std::string& host, const httplib::Request* scenario) const;
    std::string segmentUrl(const std::string& host, size_t index, const httplib::Request* scenario) const;

    ScriptedAnswers& m_scripted;

    std::once_flag m_making;
    std::vector<Segment> m_segments;
    double m_targetSeconds = 0;
    std::string m_error;
};

}  // namespace Standin
