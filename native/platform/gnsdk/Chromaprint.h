#pragma once
// chromaprint's functions as a feature calls them, loaded with chromaprint when the first feature
// begins rather than at every start of the program.
// Thread: any.

#include <chromaprint.h>

#include "loader/SharedLibrary.h"

namespace gnsdk {

#define TARSEK_CHROMAPRINT_FUNCTIONS(F) \
    F(chromaprint_dealloc) F(chromaprint_feed) F(chromaprint_finish) F(chromaprint_free) \
    F(chromaprint_get_fingerprint) F(chromaprint_get_sample_rate) F(chromaprint_new) F(chromaprint_start)

struct ChromaprintFunctions {
    TARSEK_LOADED_FUNCTIONS(TARSEK_CHROMAPRINT_FUNCTIONS)
};

using Chromaprint = loader::Loaded<ChromaprintFunctions>;

// Loaded at the first call; a feature exists only where this succeeded.
const Chromaprint& cp();

}  // namespace gnsdk
