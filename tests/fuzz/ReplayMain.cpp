// Replays the inputs of one fuzz target without libFuzzer: every file named on the command line,
// or found directly in a folder named there, is handed to the target's entry point once, in name
// order. Built with the regular compiler and the sanitizers, so the test command keeps each
// target's seeds and every input that once crashed it working. A folder that does not exist is
// skipped; no input at all is a failure, since a target would then be tested by nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional, as with libFuzzer: a target that needs set-up once defines it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void addInputs(const std::string& path, std::vector<std::string>& inputs) {
    if (!isFolder(path)) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0) inputs.push_back(path);
        return;
    }
    std::vector<std::string> found;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Hidden files are notes and keep files, not inputs.
            if (!name.empty() && name[0] != '.' && !isFolder(path + "/" + name)) found.push_back(path + "/" + name);
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) addInputs(argv[i], inputs);
    if (inputs.empty()) {
        std::fprintf(stderr, "no input found in the folders given\n");
        return 1;
    }
    for (const std::string& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s cannot be read\n", input.c_str());
            return 1;
        }
        // A crash or a sanitizer report ends the process here: the input that caused it is named.
        std::fprintf(stderr, "%s\n", input.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
