#pragma once
// FFmpeg's own HLS outputs of a 5-second tone, served exactly as its HLS muxer wrote them, on
// every service host, under /standin/hls/ffmpeg/:
//   segments/tone.m3u8 and segments/tone<n>.ts  the muxer's default output: a media playlist of
//                                                relative URIs and its 2-second segments;
//   single/tone.m3u8 and single/tone.ts          "single_file": one transport stream, each segment a
//                                                byte range of it (the file answers a Range request
//                                                with 206 and the range);
//   master/master.m3u8, master/tone.m3u8, ...    a master playlist naming one variant stream;
//   moved/tone.m3u8                              302 to single/tone.m3u8, whose relative URIs are
//                                                relative to where the redirect ends.
// The muxer runs at the first request for any of them (most runs of the stand-in ask for none); a
// stream it could not make is answered 500 with the reason (also printed on standard error).
// Unknown files are 404.
// Thread: handlers on the server's worker threads; the first one makes the streams, the others
// wait for them.

#include <map>
#include <mutex>
#include <string>

#include "Endpoint.h"

namespace Standin {

class MuxerHls : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    struct File {
        std::string bytes;
        std::string contentType;
    };

    // Runs the muxer with `options` into a fresh folder and keeps each file it wrote under
    // "<output>/<name>"; empty on success, else what failed.
    std::string make(const std::string& output, const std::string& options);
    void makeAll();

    std::once_flag m_made;
    std::map<std::string, File> m_files;  // fixed once made
    std::string m_error;
};

}  // namespace Standin
