// Makes the audio layer's test files in the folder given: a 2-second tone in every format the layer
// plays, a 10-second one, and the odd files its failure paths need. Run by the test build.

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "ToneFile.h"

namespace {

struct Fixture {
    const char* name;
    ToneFile::Spec spec;
};

const Fixture kFixtures[] = {
    {"tone.mp3", {"mp3", "libmp3lame", 44100, 2, 2.0, 128000}},
    {"tone.mp2", {"mp2", "mp2", 44100, 2, 2.0, 192000}},
    {"tone.aac", {"adts", "aac", 44100, 2, 2.0, 128000}},
    // The same AAC in a transport stream, as an HLS segment carries it.
    {"tone.ts", {"mpegts", "aac", 44100, 2, 2.0, 128000}},
    {"tone-aac.m4a", {"ipod", "aac", 44100, 2, 2.0, 128000}},
    {"tone-alac.m4a", {"ipod", "alac", 44100, 2, 2.0, 0}},
    {"tone.flac", {"flac", "flac", 48000, 2, 2.0, 0}},
    {"tone.ogg", {"ogg", "libvorbis", 44100, 2, 2.0, 128000}},
    {"tone.opus", {"ogg", "libopus", 48000, 2, 2.0, 96000}},
    {"tone.wma", {"asf", "wmav2", 44100, 2, 2.0, 128000}},
    {"tone-mp3.wma", {"asf", "libmp3lame", 44100, 2, 2.0, 128000}},
    {"tone.wav", {"wav", "pcm_s16le", 44100, 2, 2.0, 0}},
    {"tone-mono.wav", {"wav", "pcm_s16le", 22050, 1, 2.0, 0}},
    {"tone.aiff", {"aiff", "pcm_s16be", 44100, 2, 2.0, 0}},
    {"short.mp3", {"mp3", "libmp3lame", 22050, 1, 0.5, 32000}},
    // Long enough that a slow server can hold back its end while the start plays.
    {"long.mp3", {"mp3", "libmp3lame", 44100, 2, 10.0, 128000}},
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::string dir = std::string(argv[1]) + "/";
    for (const Fixture& f : kFixtures) {
        std::string error = ToneFile::write(dir + f.name, f.spec);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", f.name, error.c_str());
            return 1;
        }
    }
    const std::string mp3 = readAll(dir + "tone.mp3");
    bool ok = writeAll(dir + "truncated.mp3", mp3.substr(0, mp3.size() / 2)) &&
              writeAll(dir + "ogg-named.mp3", readAll(dir + "tone.ogg")) &&
              writeAll(dir + "notaudio.mp3", std::string(16 * 1024, 'x').insert(0, "Tarsek Music test file: plain text, not audio.\n"));
    if (!ok) {
        std::fprintf(stderr, "cannot write the derived files\n");
        return 1;
    }
    return 0;
}
