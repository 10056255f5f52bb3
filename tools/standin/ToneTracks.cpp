#include "ToneTracks.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "ToneFile.h"

namespace Standin {

namespace {

// Written to a throw-away folder, kept in memory: the muxer writes files, the server sends bytes.
std::string makeTone(const ToneFile::Spec& spec, std::string& error) {
    QTemporaryDir folder;
    if (!folder.isValid()) {
        error = "no temporary folder for the tone";
        return {};
    }
    const QString path = folder.filePath(QStringLiteral("tone"));
    error = ToneFile::write(path.toStdString(), spec);
    QFile file(path);
    if (error.empty() && !file.open(QIODevice::ReadOnly))
        error = "the tone file cannot be read back";
    return error.empty() ? file.readAll().toStdString() : std::string();
}

}  // namespace

void ToneTracks::install(httplib::Server& server) {
    serve(server, "/standin/tracks/tone.mp3", "tone track", {"mp3", "libmp3lame", 44100, 2, 2.0, 128000}, m_tone);
    serve(server, "/standin/tracks/music.mp3", "music track",
          {"mp3", "libmp3lame", 44100, 2, 15.0, 128000, false, nullptr, true}, m_music);
}

void ToneTracks::serve(httplib::Server& server, const char* path, const char* what, const ToneFile::Spec& spec,
                       Track& track) {
    // Made at the first request: FFmpeg's encoder at every start of the stand-in cost most tests
    // that never play a track.
    server.Get(path, [what, spec, &track](const httplib::Request&, httplib::Response& response) {
        std::call_once(track.made, [&] {
            track.bytes = makeTone(spec, track.error);
            if (!track.error.empty())
                std::fprintf(stderr, "standin: the %s cannot be made: %s\n", what, track.error.c_str());
        });
        if (!track.error.empty()) {
            response.status = 500;
            response.set_content(std::string("the ") + what + " cannot be made: " + track.error, "text/plain");
            return;
        }
        response.set_content(track.bytes, "audio/mpeg");
    });
}

}  // namespace Standin
