/*
 * Runs FFmpeg's HLS muxer on a short tone and serves the resulting files from memory. The first
 * request that reaches the general handler makes all the outputs, and later ones only look them
 * up. The map is filled inside the once-only call and not changed afterwards, so lookups need no
 * lock.
 */
#include "MuxerHls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "ToneFile.h"

namespace Standin {

namespace {

constexpr double kMuxedSeconds = 5.0;
const char kPlaylistType[] = "application/vnd.apple.mpegurl";

}  // namespace

std::string MuxerHls::make(const std::string& output, const std::string& options) {
    // The folder is deleted when this object goes out of scope, so the files have to be read into
    // memory before returning.
    QTemporaryDir folder;
    if (!folder.isValid()) return "no temporary folder";
    const std::string playlist = folder.filePath(QStringLiteral("tone.m3u8")).toStdString();
    // Extra options are joined with a colon, as in
    // "...hls_playlist_type=vod:hls_flags=single_file". A list size of 0 keeps all segments in the
    // playlist.
    const std::string all = "hls_time=2:hls_list_size=0:hls_playlist_type=vod" + (options.empty() ? "" : ":" + options);
    std::string error = ToneFile::write(playlist, {"hls", "aac", 44100, 2, kMuxedSeconds, 128000, false, all.c_str()});
    if (!error.empty()) return output + ": " + error;
    const QDir written(folder.path());
    for (const QString& name : written.entryList(QDir::Files)) {
        QFile file(written.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return output + ": cannot read " + name.toStdString();
        m_files[output + "/" + name.toStdString()] = {file.readAll().toStdString(),
                                                      name.endsWith(".m3u8") ? kPlaylistType : "video/mp2t"};
    }
    return m_files.count(output + "/tone.m3u8") ? std::string() : output + ": the muxer wrote no playlist";
}

void MuxerHls::makeAll() {
    // Each pair is an output folder and its extra muxer options. The first error stops the rest
    // from being made.
    for (const auto& [output, options] : {std::pair<std::string, std::string>{"segments", ""},
                                          {"single", "hls_flags=single_file"},
                                          {"master", "master_pl_name=master.m3u8"}}) {
        if (m_error.empty()) m_error = make(output, options);
    }
    if (!m_error.empty()) std::fprintf(stderr, "standin: FFmpeg's HLS outputs cannot be made: %s\n", m_error.c_str());
}

void MuxerHls::install(httplib::Server& server) {
    // Registered ahead of the general pattern, which matches this path too and would answer 404,
    // as no output is called "moved".
    server.Get("/standin/hls/ffmpeg/moved/tone.m3u8", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/standin/hls/ffmpeg/single/tone.m3u8", 302);
    });
    server.Get(R"(/standin/hls/ffmpeg/(\w+/[\w.]+))", [this](const httplib::Request& request, httplib::Response& response) {
        // Concurrent first requests block here until the outputs are made, so the reads below see
        // finished data.
        std::call_once(m_made, [this] { makeAll(); });
        if (!m_error.empty()) {
            response.status = 500;
            response.set_content("FFmpeg's HLS outputs cannot be made: " + m_error, "text/plain");
            return;
        }
        // The captured part, such as "single/tone.ts", is the same key that make stored.
        const auto found = m_files.find(request.matches[1]);
        if (found == m_files.end()) {
            response.status = 404;
            return;
        }
        // The server answers a Range request with 206 and the range.
        response.set_content(found->second.bytes, found->second.contentType.c_str());
    });
}

}  // namespace Standin
