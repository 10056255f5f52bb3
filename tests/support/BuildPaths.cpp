/*
 * Finds the build folder by walking up from the running executable, once per process, and resolves
 * requested paths against it or against the source folder derived from it.
 */
#include "support/BuildPaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Vorlyn::Fixture {

namespace {

namespace fs = std::filesystem;

const fs::path& buildRoot() {
    static const fs::path root = [] {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error);
        // An unreadable link sets error, which skips the loop and leads to the abort. The file
        // system's root folder itself is not searched.
        for (fs::path folder = program.parent_path(); !error && folder != folder.root_path();
             folder = folder.parent_path())
            if (fs::exists(folder / "CMakeCache.txt", error))
                return folder;
        std::fprintf(stderr, "no build folder (with a CMakeCache.txt) holds %s\n", program.c_str());
        std::abort();
    }();
    return root;
}

}  // namespace

std::string buildPath(std::string_view relative) { return (buildRoot() / relative).string(); }

std::string sourcePath(std::string_view relative) {
    static const fs::path root = (buildRoot() / TARSEK_SOURCE_ROOT_FROM_BUILD).lexically_normal();
    return (root / relative).string();
}

}  // namespace Vorlyn::Fixture
