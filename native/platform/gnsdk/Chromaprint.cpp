/*
 * Loads chromaprint once, on first use; threads arriving meanwhile wait for the static's
 * initialisation.
 */
#include "gnsdk/Chromaprint.h"

#include <string>

namespace gnsdk {

const Chromaprint& cp() {
    static const Chromaprint once = loader::loadFunctions<ChromaprintFunctions>(
        "libchromaprint.so." + std::to_string(CHROMAPRINT_VERSION_MAJOR), "chromaprint");
    return once;
}

}  // namespace gnsdk
