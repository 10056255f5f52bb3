// Makes the media library's test files in the folder given (see TagFixtures.cpp). Run by the test
// build.

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <string>

#include "TagFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::string error = TagFixtures::makeAll(argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
