// Makes the cloud library's test files in the folder given: tones of 0.5, 3 and 30 seconds in MP3,
// M4A and FLAC, a music-like piece long enough for every fingerprint algorithm, the containers and
// codecs the uploader's type check tells apart, an empty file, text named .mp3 and a folder named
// .mp3. Run by the test build.

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ToneFile.h"

namespace {

struct Fixture {
    const char* name;
    ToneFile::Spec spec;
};

const Fixture kFixtures[] = {
    {"tone-0.5s.mp3", {"mp3", "libmp3lame", 44100, 2, 0.5, 128000}},
    {"tone-3s.mp3", {"mp3", "libmp3lame", 44100, 2, 3.0, 128000}},
    {"tone-30s.mp3", {"mp3", "libmp3lame", 44100, 2, 30.0, 128000}},
    {"tone-0.5s.m4a", {"ipod", "aac", 44100, 2, 0.5, 128000}},
    {"tone-3s.m4a", {"ipod", "aac", 44100, 2, 3.0, 128000}},
    {"tone-30s.m4a", {"ipod", "aac", 44100, 2, 30.0, 128000}},
    {"tone-0.5s.flac", {"flac", "flac", 44100, 2, 0.5, 0}},
    {"tone-3s.flac", {"flac", "flac", 44100, 2, 3.0, 0}},
    {"tone-30s.flac", {"flac", "flac", 44100, 2, 30.0, 0}},
    // Sound that changes, for fingerprints that tell recordings apart; 35 s reach every
    // algorithm's threshold but "Cantametrix-Q"'s, which the end of the file completes.
    {"music-35s.mp3", {"mp3", "libmp3lame", 44100, 2, 35.0, 128000, false, nullptr, true}},
    // AAC in ADTS frames, named as an MP4 file would be.
    {"adts.m4a", {"adts", "aac", 44100, 2, 3.0, 128000}},
    {"mp3-in-asf.wma", {"asf", "libmp3lame", 44100, 2, 3.0, 128000}},
    {"wma-named.mp3", {"asf", "wmav2", 44100, 2, 3.0, 128000}},
    {"ogg-named.mp3", {"ogg", "libvorbis", 44100, 2, 3.0, 128000}},
    {"TONE-UPPER.MP3", {"mp3", "libmp3lame", 44100, 2, 3.0, 128000}},
    {"Tone-Mixed.M4a", {"ipod", "aac", 44100, 2, 3.0, 128000}},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::string dir = std::string(argv[1]) + "/";
    for (const Fixture& f : kFixtures) {
        const std::string error = ToneFile::write(dir + f.name, f.spec);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", f.name, error.c_str());
            return 1;
        }
    }
    std::error_code copied;
    std::error_code made;
    std::filesystem::copy_file(dir + "mp3-in-asf.wma", dir + "mp3-in-asf.mp3", copied);
    std::filesystem::create_directory(dir + "folder.mp3", made);
    const bool ok = !copied && !made && std::ofstream(dir + "empty.mp3", std::ios::binary) &&
                    std::ofstream(dir + "text.mp3", std::ios::binary)
                        << "Tarsek Music test file: text, not audio.\n" << std::string(8 * 1024, 'x');
    if (!ok) {
        std::fprintf(stderr, "cannot write the derived files\n");
        return 1;
    }
    return 0;
}
