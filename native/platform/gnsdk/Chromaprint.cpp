#include "gnsdk/Chromaprint.h"

#include <string>

namespace gnsdk {
namespace {

Chromaprint loadChromaprint() {
    Chromaprint api{};
    loader::SharedLibrary library("libchromaprint.so." + std::to_string(CHROMAPRINT_VERSION_MAJOR));
    api.bind(library);
    if (!library.error().empty()) api.error = "chromaprint could not be loaded: " + library.error();
    return api;
}

}  // namespace

const Chromaprint& cp() {
    static const Chromaprint once = loadChromaprint();
    return once;
}

}  // namespace gnsdk
