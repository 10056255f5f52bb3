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
    m_tone = makeTone({"mp3", "libmp3lame", 44100, 2, 2.0, 128000}, m_error);
    if (!m_error.empty())
        std::fprintf(stderr, "standin: the tone track cannot be made: %s\n", m_error.c_str());
    server.Get("/standin/tracks/tone.mp3", [this](const httplib::Request&, httplib::Response& response) {
        if (!m_error.empty()) {
            response.status = 500;
            response.set_content("the tone track cannot be made: " + m_error, "text/plain");
            return;
        }
        response.set_content(m_tone, "audio/mpeg");
    });
    server.Get("/standin/tracks/music.mp3", [this](const httplib::Request&, httplib::Response& response) {
        std::call_once(m_musicMade, [this] {
            m_music = makeTone({"mp3", "libmp3lame", 44100, 2, 15.0, 128000, false, nullptr, true}, m_musicError);
        });
        if (!m_musicError.empty()) {
            response.status = 500;
            response.set_content("the music track cannot be made: " + m_musicError, "text/plain");
            return;
        }
        response.set_content(m_music, "audio/mpeg");
    });
}

}  // namespace Standin
