/*
 * Looks through a folder for an entry named like renderD128; a folder that cannot be read counts
 * as holding none.
 */
#include "cef/engine/browser/RenderNode.h"

#include <filesystem>
#include <system_error>

namespace cef_engine {

bool hasRenderNode(const std::string& devices) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(devices, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
}

}  // namespace cef_engine
