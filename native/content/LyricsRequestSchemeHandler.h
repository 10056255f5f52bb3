#pragma once
// The handler of one "lyrics" request. Until the lyrics service client exists it answers 501 Not
// Implemented at once.

#include "app/FixedStatusResourceHandler.h"

namespace Vorlyn {

class LyricsRequestSchemeHandler : public FixedStatusResourceHandler {
public:
    LyricsRequestSchemeHandler();
};

}  // namespace Vorlyn
