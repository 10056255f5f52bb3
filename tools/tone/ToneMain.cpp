// tarsek-tone <file> <seconds> [<tags>]: writes a tone of that length, encoded by the file's
// extension (mp3, m4a, flac, ogg), for the demo's music folder, tagged with <tags>
// ("title=...:artist=...:album=..."). Exit code 1 with the reason on failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ToneFile.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tarsek-tone <file.mp3|.m4a|.flac|.ogg> <seconds> [title=...:artist=...:album=...]\n");
        return 1;
    }
    const std::string path = argv[1];
    const double seconds = std::atof(argv[2]);
    const struct {
        const char* extension;
        const char* muxer;
        const char* encoder;
    } kinds[] = {{".mp3", "mp3", "libmp3lame"}, {".m4a", "ipod", "aac"}, {".flac", "flac", "flac"}, {".ogg", "ogg", "libvorbis"}};
    for (const auto& kind : kinds) {
        const size_t length = std::strlen(kind.extension);
        if (path.size() <= length || path.compare(path.size() - length, length, kind.extension) != 0)
            continue;
        ToneFile::Spec spec{kind.muxer, kind.encoder, 44100, 2, seconds, 0};
        spec.tags = argc == 4 ? argv[3] : nullptr;
        const std::string failure = ToneFile::write(path, spec);
        if (!failure.empty()) {
            std::fprintf(stderr, "tarsek-tone: %s: %s\n", path.c_str(), failure.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "tarsek-tone: %s: unknown extension\n", path.c_str());
    return 1;
}
